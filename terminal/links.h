// The connections between units that sit side by side: each lower unit asks through a
// small hook record, and this one routine fills them with the routines of the units above.
#pragma once

// Called once at program start, after the units' own defaults are in place.
void InstallUnitLinks();

// Starts every unit on the host's road clean, in dependency order: the line, the terminal
// definitions, the screen and its services, the receive path and executor, capture,
// pacing, program control and the keys; the settings go back to the factory defaults.
void ResetEmulatorUnits();
