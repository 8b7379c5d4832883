// Markup printing: print jobs that begin with "<!DOCTYPE" or "<HTML" are a small HTML-like
// language that sets the page, the font and its styles, draws rules, places pictures and
// prints Code 39 bar codes. This unit is the tag scanner, the tags with their attributes and
// the markup state the print wizard and the formatted text printer read. Tags are read twice:
// by the wizard's analysis (settings only) and while printing, when HR, IMG, BARCODE and BR draw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Unset values of the markup state.
constexpr int kMarkupUnset = -1;
constexpr int kMarginUnset = -32000;
constexpr int kPositionUnset = -32000;

struct MarkupStateRecord {
  // Sections; the preformatted flag is on while any of them is open.
  bool xmp = false, listing = false, plaintext = false, pre = false;
  bool Preformatted() const { return xmp || listing || plaintext || pre; }
  bool insideTag = false;
  std::string tagText;
  int tagMode = 0;        // 0 "<" is text, 1 only the closing tag of XMP or LISTING, 2 all tags
  bool entities = false;  // "&" starts a character entity
  int dotsPerInch = 120, imgDotsPerInch = 120;
  int pageWidth = kMarkupUnset;   // columns (WIDTH)
  int pageLength = kMarkupUnset;  // lines (LENGTH)
  int lineSpacing = kMarkupUnset; // dots
  int orientation = kMarkupUnset, paper = kMarkupUnset, bin = kMarkupUnset;
  int paperWidth = kMarkupUnset, paperLength = kMarkupUnset;  // tenths of a millimetre
  int leftMargin = kMarginUnset, rightMargin = kMarginUnset;  // dots
  int topMargin = kMarginUnset, bottomMargin = kMarginUnset;
  double fontSize = -1.0, pitch = -1.0;  // points
  bool pitchGiven = false;               // PITCH in the FONT tag being read
  std::string fontFace;
  std::string base;
  // HR, in device units.
  int hrThickness = 1, hrLength = 0, hrOutline = 0;
  uint32_t hrColor = 0;  // 0xRRGGBB
  int hrX = kPositionUnset, hrY = kPositionUnset;
  // IMG, in device units.
  std::string imgSrc;
  int imgWidth = kMarkupUnset, imgHeight = kMarkupUnset;
  int imgX = kPositionUnset, imgY = kPositionUnset;
  int imgAlign = 2, imgBorder = 0, imgHspace = 0;
  // BARCODE.
  std::string barFace, barLeadIn, barLeadOut, barData, barTranslation;
  double barPointSize = -1.0;
};
extern MarkupStateRecord MarkupState;

void ResetMarkupState();
// Consumes one character outside a tag (a "<" opens one), or the rest of an open tag up to
// and including its ">" (handling it); a tag that goes on is kept to the next text. The
// position after what was consumed; the same position when an over-long tag was dropped
// (its text is then printed).
std::size_t ScanMarkupTag(std::string_view text, std::size_t pos, bool draw);
void HandleMarkupTag(bool draw);
// One attribute ("name=value") of the tag with that table number.
void ApplyMarkupAttribute(const std::string& attribute, int tag);
void PrintBarcode();
void AppendCode39Check();

// The page length in lines that the job's markup (or the print wizard) set; 0 or less when
// none is set.
int MarkupPageLength();

// Readings of attribute values, shared with the tests.
// A length in points: a leading sign adds to or takes from base, "%" is a share of base,
// "pt", "in", "mm", "cm", "em", "ex", "px" convert; no unit is points.
double MarkupLength(std::string_view value, double base, bool convertUnits = true);
// "#RRGGBB", GREY/GRAY [n%], BLACK, WHITE; anything else is white.
uint32_t MarkupColor(std::string_view value);
// The job's font size after FONT SIZE=value.
double MarkupHtmlSize(std::string_view value, double currentPoints);
