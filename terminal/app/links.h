// The connections between the units: each lower unit asks through a port (a hook record)
// declared in its own folder, and this unit alone fills them with the units above.
#pragma once

#include <string>
#include <vector>

// Fills every port. Called once at program start, and again by every reset of the units.
void InstallUnitLinks();
// The names of port members still empty (none once InstallUnitLinks has run).
std::vector<std::string> MissingUnitLinks();
// Ends the program with the names of empty members on stderr; the program calls it at start.
void CheckUnitLinks();

// Starts every unit clean, low layer to high, and links them again (a test's changes to a
// port are undone). Every unit with state has its reset routine called here, so a test
// fixture calls this one routine; a new unit adds its reset here.
void ResetAllUnits();
