#pragma once
// Gibs and blood. (Least form until entities land: there are no blood smears.)

// Ages the blood smears by the frame time.
void gib_age_smears();
