// The connections between units that sit side by side: each lower unit asks through a
// small hook record, and this one routine fills them with the routines of the units above.
#pragma once

// Called once at program start, after the units' own defaults are in place.
void InstallUnitLinks();
