// Per-frame cost of the control bindings: the player's pass over every control
// of a full default table (29 defaults and 32 weapons) with a few keys held,
// and the analog values of the ten movement and turning controls.
#include <benchmark/benchmark.h>

#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"

namespace {

const char *weapon_name(int)
{
	return "Weapon";
}

void BM_ControlFramePass(benchmark::State &state)
{
	timer_init();
	key_init(0, true, false);
	const ControlGameHooks hooks = {nullptr, weapon_name, nullptr};
	control_set_game_hooks(&hooks);
	static ControlBindings b;
	control_set_defaults(&b);
	key_mark(17, true, 0); // forward
	key_mark(30, true, 0); // slide left
	for (auto _ : state) {
		int axes[CONTROL_AXIS_MAPS];
		control_mouse_axes(&b, axes);
		float sum = 0.0f;
		for (int i = CONTROL_FORWARD; i <= CONTROL_TURN_RIGHT; i++)
			sum += control_axis_value(&b, i);
		int active = 0;
		for (int i = 0; i < control_count(&b); i++)
			active += control_is_active(&b, i);
		benchmark::DoNotOptimize(sum);
		benchmark::DoNotOptimize(active);
	}
	control_set_game_hooks(nullptr);
	plat_run_exit_handlers();
}
BENCHMARK(BM_ControlFramePass);

void BM_ControlBindByName(benchmark::State &state)
{
	static ControlBindings b;
	control_set_defaults(&b);
	for (auto _ : state) {
		benchmark::DoNotOptimize(control_bind(&b, "Explosive Weapons", "Right Arrow", 0));
		benchmark::DoNotOptimize(control_bind(&b, "Explosive Weapons", "MWheel Dn", 0));
	}
}
BENCHMARK(BM_ControlBindByName);

} // namespace
