// Markup printing: the tags and attributes of marked-up print jobs.
#pragma once

// The page length in lines that the job's markup (or the print wizard) set; 0 or less when
// none is set.
int MarkupPageLength();
