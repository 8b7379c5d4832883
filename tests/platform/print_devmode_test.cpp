// The DEVMODE's fixed layout, the paper table and the CUPS options its fields become.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/print/devmode.h"

namespace {

using namespace plat;

std::string Option(const std::vector<std::pair<std::string, std::string>>& options, const std::string& name) {
  for (const auto& [n, v] : options)
    if (n == name) return v;
  return "(none)";
}

TEST(DevMode, FieldsSitAtTheirOffsets) {
  DevMode dm = DevMode::ForDevice("OfficeLaser");
  ASSERT_EQ(dm.Bytes().size(), kDevModeSize);
  EXPECT_EQ(dm.Size(), kDevModeSize);
  EXPECT_EQ(dm.Bytes()[36], kDevModeSize);  // dmSize: the settings file reads it in place
  dm.SetDriverExtra(7);
  EXPECT_EQ(dm.Bytes()[38], 7);
  dm.SetFields(DM_ORIENTATION | DM_FORMNAME);
  EXPECT_EQ(dm.Bytes()[40], 0x01);
  EXPECT_EQ(dm.Bytes()[42], 0x01);  // DM_FORMNAME is bit 16
  dm.SetOrientation(DMORIENT_LANDSCAPE);
  dm.SetPaperSize(9);
  dm.SetCopies(3);
  dm.SetDuplex(DMDUP_VERTICAL);
  dm.SetCollate(1);
  EXPECT_EQ(dm.Bytes()[44], 2);
  EXPECT_EQ(dm.Bytes()[46], 9);
  EXPECT_EQ(dm.Bytes()[54], 3);
  EXPECT_EQ(dm.Bytes()[62], 2);
  EXPECT_EQ(dm.Bytes()[68], 1);
  EXPECT_EQ(dm.DeviceName(), "OfficeLaser");
}

TEST(DevMode, AShortBlockReadsZeroAndIgnoresWrites) {
  DevMode dm(std::vector<uint8_t>(40, 0xFF));
  EXPECT_EQ(dm.Fields(), 0u);
  EXPECT_EQ(dm.Orientation(), 0);
  dm.SetCopies(4);
  EXPECT_EQ(dm.Bytes().size(), 40u);
  EXPECT_EQ(DevMode().DeviceName(), "");
}

TEST(DevMode, LongDeviceNamesAreCutTo31) {
  DevMode dm = DevMode::ForDevice(std::string(50, 'q'));
  EXPECT_EQ(dm.DeviceName(), std::string(31, 'q'));
  EXPECT_EQ(dm.Bytes()[31], 0);
}

TEST(Paper, CodesAndNamesBothWays) {
  struct Row {
    int16_t code;
    const char* media;
  } rows[] = {{1, "na_letter_8.5x11in"}, {5, "na_legal_8.5x14in"}, {9, "iso_a4_210x297mm"},
              {11, "iso_a5_148x210mm"},  {20, "na_number-10_4.125x9.5in"}, {27, "iso_dl_110x220mm"}};
  for (const Row& r : rows) {
    ASSERT_NE(PaperByCode(r.code), nullptr) << r.code;
    EXPECT_STREQ(PaperByCode(r.code)->media, r.media);
    EXPECT_EQ(PaperCodeForMedia(r.media), r.code);
  }
  EXPECT_EQ(PaperByCode(999), nullptr);
  EXPECT_EQ(PaperCodeForMedia("om_small-photo_100x150mm"), 0);
}

TEST(Paper, SizesSpelledInNames) {
  struct Row {
    const char* name;
    bool ok;
    int width, length;
  } rows[] = {{"iso_a4_210x297mm", true, 21000, 29700},
              {"na_letter_8.5x11in", true, 21590, 27940},
              {"custom_100x150mm_100x150mm", true, 10000, 15000},
              {"iso_a4", false, 0, 0},
              {"x_0x10mm", false, 0, 0},
              {"x_10x10cm", false, 0, 0},
              {"x_1e9x10mm", false, 0, 0}};
  for (const Row& r : rows) {
    int w = 0, l = 0;
    EXPECT_EQ(MediaSizeFromName(r.name, w, l), r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(w, r.width) << r.name;
      EXPECT_EQ(l, r.length) << r.name;
    }
  }
  EXPECT_EQ(CustomMediaName(1000, 1505), "custom_100x150.5mm_100x150.5mm");
}

TEST(DevMode, FieldsBecomeJobOptionsOnlyWhenMarked) {
  DevMode dm = DevMode::ForDevice("p");
  dm.SetCopies(2);
  dm.SetDuplex(DMDUP_HORIZONTAL);
  EXPECT_TRUE(JobOptionsOf(dm).empty());  // no dmFields bit: nothing applies

  dm.SetFields(DM_COPIES | DM_COLLATE | DM_DUPLEX | DM_COLOR | DM_PRINTQUALITY | DM_DEFAULTSOURCE | DM_PAPERSIZE);
  dm.SetCollate(1);
  dm.SetColor(DMCOLOR_MONOCHROME);
  dm.SetPrintQuality(DMRES_DRAFT);
  dm.SetDefaultSource(DMBIN_MANUAL);
  dm.SetPaperSize(9);
  auto options = JobOptionsOf(dm);
  EXPECT_EQ(Option(options, "copies"), "2");
  EXPECT_EQ(Option(options, "multiple-document-handling"), "separate-documents-collated-copies");
  EXPECT_EQ(Option(options, "sides"), "two-sided-short-edge");
  EXPECT_EQ(Option(options, "print-color-mode"), "monochrome");
  EXPECT_EQ(Option(options, "print-quality"), "3");
  EXPECT_EQ(Option(options, "media-source"), "manual");
  EXPECT_EQ(Option(options, "media"), "iso_a4_210x297mm");
}

TEST(DevMode, PrintQualityLevels) {
  struct Row {
    int16_t value;
    const char* level;
  } rows[] = {{DMRES_DRAFT, "3"}, {DMRES_LOW, "3"}, {DMRES_MEDIUM, "4"}, {DMRES_HIGH, "5"},
              {150, "3"},         {300, "4"},       {600, "4"},          {1200, "5"}};
  for (const Row& r : rows) {
    DevMode dm = DevMode::ForDevice("p");
    dm.SetFields(DM_PRINTQUALITY);
    dm.SetPrintQuality(r.value);
    EXPECT_EQ(Option(JobOptionsOf(dm), "print-quality"), r.level) << r.value;
  }
}

TEST(DevMode, PageWishFromPaperOrientationAndScale) {
  DevMode dm = DevMode::ForDevice("p");
  EXPECT_EQ(PageWishOf(dm).media, "");
  dm.SetFields(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION | DM_SCALE);
  dm.SetPaperSize(DMPAPER_USER);
  dm.SetPaperWidth(1000);
  dm.SetPaperLength(1500);
  dm.SetOrientation(DMORIENT_LANDSCAPE);
  dm.SetScale(50);
  PageWish wish = PageWishOf(dm);
  EXPECT_EQ(wish.media, "custom_100x150mm_100x150mm");
  EXPECT_TRUE(wish.landscape);
  EXPECT_EQ(wish.scalePercent, 50);
  dm.SetScale(0);  // out of range: as printed
  EXPECT_EQ(PageWishOf(dm).scalePercent, 100);
}

TEST(DevMode, MediaSourcesBothWays) {
  for (int16_t bin : {DMBIN_UPPER, DMBIN_LOWER, DMBIN_MANUAL, DMBIN_AUTO, DMBIN_ENVELOPE})
    EXPECT_EQ(BinOfMediaSource(MediaSourceOf(bin)), bin) << bin;
  EXPECT_EQ(MediaSourceOf(DMBIN_TRACTOR), "");
  EXPECT_EQ(BinOfMediaSource("roll-7"), 0);
}

}  // namespace
