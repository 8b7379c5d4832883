// Printer selection and setup: the default printer or a named one, the stored DEVMODE, the
// print dialog with its fall-back, the raw port of a queue, and damaged stored copies.
#include <cstring>

#include "print_support.h"

namespace {

using printtest::PrintTest;

class PrinterSelection : public PrintTest {
 protected:
  cupstest::Server& Cups() { return cupstest::Server::Get(); }
  // Two queues on the private server, the first the default.
  void TwoQueues() {
    Cups().Use();
    Cups().PdfQueue("SelOne");
    Cups().PdfQueue("SelTwo");
    Cups().SetDefault("SelOne");
  }
  static plat::DevMode Stored(const std::string& device, uint32_t fields) {
    plat::DevMode dm = plat::DevMode::ForDevice(device);
    dm.SetFields(fields);
    return dm;
  }
  static void StoreWord(std::size_t at, uint16_t v) {
    S::PrinterDevmode.set(at, static_cast<uint8_t>(v));
    S::PrinterDevmode.set(at + 1, static_cast<uint8_t>(v >> 8));
  }
};

TEST_F(PrinterSelection, TheDefaultPrinterIsFollowedWhereverItMoves) {
  REQUIRE_CUPS();
  TwoQueues();
  S::DefaultPrinter.set(1);
  ASSERT_TRUE(EnsurePrinterSelection(0));
  EXPECT_EQ(PrintJobState.devNames->device, "SelOne");
  EjectPrintJob(true);  // a released selection is made anew
  EXPECT_FALSE(PrintJobState.devNames);
  Cups().SetDefault("SelTwo");
  ASSERT_TRUE(EnsurePrinterSelection(0));
  EXPECT_EQ(PrintJobState.devNames->device, "SelTwo");
  EXPECT_TRUE(PrintJobState.devNames->isDefault);
}

TEST_F(PrinterSelection, StoredFieldsApplyToTheDefaultPrinter) {
  REQUIRE_CUPS();
  TwoQueues();
  plat::DevMode dm = Stored("SelOne", plat::DM_ORIENTATION | plat::DM_COPIES);
  dm.SetOrientation(plat::DMORIENT_LANDSCAPE);
  dm.SetCopies(4);
  dm.SetPaperSize(5);  // not marked: stays the printer's
  StoreDevModeInSettings(dm);
  ASSERT_TRUE(EnsurePrinterSelection(0));
  const plat::DevMode& used = *PrintJobState.devMode;
  EXPECT_EQ(used.Orientation(), plat::DMORIENT_LANDSCAPE);
  EXPECT_EQ(used.Copies(), 4);
  EXPECT_NE(used.PaperSize(), 5);
}

TEST_F(PrinterSelection, ANamedPrinterComesFromTheDeviceText) {
  REQUIRE_CUPS();
  TwoQueues();
  S::DefaultPrinter.set(0);
  S::PrinterDevice.set("WINSPOOL,SelTwo");
  ASSERT_TRUE(EnsurePrinterSelection(0));
  EXPECT_EQ(PrintJobState.devNames->driver, "WINSPOOL");
  EXPECT_EQ(PrintJobState.devNames->device, "SelTwo");
  EXPECT_FALSE(PrintJobState.devNames->output);
  EXPECT_FALSE(PrintJobState.devMode);  // nothing stored
  auto dc = CreatePrinterDC(true);
  ASSERT_TRUE(dc);
  EXPECT_GT(dc->DeviceCaps(plat::HORZRES), 0);
  // A printer the server does not have gives no context.
  EjectPrintJob(true);
  S::PrinterDevice.set("WINSPOOL,NotThere");
  EXPECT_FALSE(CreatePrinterDC(false));
}

TEST_F(PrinterSelection, TheRawPortOfAQueueIsItsDevice) {
  REQUIRE_CUPS();
  TwoQueues();
  const std::string out = Cups().PdfQueue("SelTwo");
  // Two parts only ("WINSPOOL," and the name): the queue's device, not an empty name.
  S::DefaultPrinter.set(0);
  S::PrinterDevice.set("WINSPOOL,SelTwo");
  EXPECT_EQ(RawPrinterPortName(), "file://" + out);
  S::RawPortSettings.setPortName("LPT2:");
  EXPECT_EQ(RawPrinterPortName(), "LPT2:");
  S::RawPortSettings.setPortName("");
  EjectPrintJob(true);
  S::PrinterDevice.set("WINSPOOL,NotThere");
  EXPECT_EQ(RawPrinterPortName(), "");
}

TEST_F(PrinterSelection, TheSetupDialogStoresTheChosenPrinter) {
  REQUIRE_CUPS();
  TwoQueues();
  const std::string out = Cups().PdfQueue("SelTwo");
  setenv("ORVEX_PRINT_DIALOG", "ok printer=SelTwo media=iso_a5_148x210mm orientation=landscape file=1;ok printer=SelOne",
         1);
  ASSERT_TRUE(PrinterSetupDialog(0));
  EXPECT_EQ(S::PrinterDevice.get(), "WINSPOOL,SelTwo,file://" + out);
  EXPECT_EQ(S::DefaultPrinter.get(), 0);
  EXPECT_EQ(S::PrintToFile.get(), 1);
  std::optional<plat::DevMode> stored = DevModeFromSettings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->DeviceName(), "SelTwo");
  EXPECT_EQ(stored->Size(), plat::kDevModeSize);
  EXPECT_EQ(stored->PaperSize(), 11);
  EXPECT_EQ(stored->Orientation(), plat::DMORIENT_LANDSCAPE);
  // The dialog starts from the stored choice; picking the default printer follows it again.
  ASSERT_TRUE(PrinterSetupDialog(0));
  EXPECT_EQ(plat::PrintDialogLog().back().names->device, "SelTwo");
  EXPECT_EQ(S::DefaultPrinter.get(), 1);
}

TEST_F(PrinterSelection, AFailingDialogFallsBackOnceToTheDefault) {
  REQUIRE_CUPS();
  TwoQueues();
  S::DefaultPrinter.set(0);
  S::PrinterDevice.set("WINSPOOL,SelTwo");
  StoreDevModeInSettings(Stored("SelTwo", plat::DM_COPIES));
  setenv("ORVEX_PRINT_DIALOG", "error=4107;ok", 1);
  ASSERT_TRUE(PrinterSetupDialog(0));
  ASSERT_EQ(plat::PrintDialogLog().size(), 2u);
  EXPECT_EQ(plat::PrintDialogLog()[1].names->device, "SelOne");
  EXPECT_EQ(S::DefaultPrinter.get(), 1);
  EXPECT_EQ(Boxes(), 0u);

  plat::ResetPrintDialogs();
  setenv("ORVEX_PRINT_DIALOG", "error=4107;error=4107", 1);
  EXPECT_FALSE(PrinterSetupDialog(0));
  EXPECT_EQ(LastBox(), "Printer dialog error 4107");
  EXPECT_EQ(plat::MessageBoxLog().back().caption, "OrvexWin");
}

TEST_F(PrinterSelection, ACancelledDialogChangesNothing) {
  REQUIRE_CUPS();
  TwoQueues();
  S::DefaultPrinter.set(0);
  S::PrinterDevice.set("WINSPOOL,SelTwo");
  setenv("ORVEX_PRINT_DIALOG", "cancel", 1);
  EXPECT_FALSE(PrinterSetupDialog(0));
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(S::PrinterDevice.get(), "WINSPOOL,SelTwo");
  EXPECT_EQ(S::DefaultPrinter.get(), 0);
}

TEST_F(PrinterSelection, WithoutAnyPrinterTheSelectionFails) {
  EXPECT_FALSE(EnsurePrinterSelection(0));
  EXPECT_EQ(LastBox(), "Printer dialog error 4104");
  EXPECT_FALSE(CreatePrinterDC(false));
  EXPECT_EQ(RawPrinterPortName(), "");
}

TEST_F(PrinterSelection, DriverBytesAboveAHundredAreNotStored) {
  plat::DevMode dm = Stored("P", plat::DM_COPIES);
  dm.Bytes().resize(plat::kDevModeSize + 150, 0xAB);
  dm.SetDriverExtra(150);
  StoreDevModeInSettings(dm);
  std::optional<plat::DevMode> back = DevModeFromSettings();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->DriverExtra(), 0);
  EXPECT_EQ(back->Bytes().size(), plat::kDevModeSize);

  dm.Bytes().resize(plat::kDevModeSize + 60);
  dm.SetDriverExtra(60);
  StoreDevModeInSettings(dm);
  back = DevModeFromSettings();
  EXPECT_EQ(back->DriverExtra(), 60);
  EXPECT_EQ(back->Bytes().back(), 0xAB);
}

TEST_F(PrinterSelection, ADamagedStoredSizeIsNotTrusted) {
  struct Row {
    uint16_t size, extra;
    bool used;
    std::size_t bytes;
  } rows[] = {{0, 0, false, 0},      {20, 0, false, 0},       {63, 0, false, 0},
              {64, 0, true, 64},      {156, 0, true, 156},    {200, 100, true, 300},
              {201, 0, false, 0},     {0xFFFF, 0, false, 0},  {156, 101, true, 156},
              {156, 0xFFFF, true, 156}};
  for (const Row& r : rows) {
    std::memset(S::PrinterDevmode.data(), 'D', plat::kDevModeMaxSize);
    StoreWord(36, r.size);
    StoreWord(38, r.extra);
    std::optional<plat::DevMode> dm = DevModeFromSettings();
    ASSERT_EQ(dm.has_value(), r.used) << r.size << "/" << r.extra;
    if (dm) {
      EXPECT_EQ(dm->Bytes().size(), r.bytes) << r.size << "/" << r.extra;
    }
  }
  S::PrinterDevmode.set(0, 0);  // first byte 0: nothing stored
  EXPECT_FALSE(DevModeFromSettings());
}

TEST_F(PrinterSelection, DeviceTextOfOnePartTwoOrThree) {
  struct Row {
    const char* text;
    const char* driver;
    const char* device;
    const char* output;
  } rows[] = {{"WINSPOOL,Office", "WINSPOOL", "Office", nullptr},
              {"winspool,HP LaserJet,usb://HP/LJ?serial=1,2", "winspool", "HP LaserJet", "usb://HP/LJ?serial=1,2"},
              {"Lonely", "Lonely", "", nullptr},
              {"", "", "", nullptr}};
  for (const Row& r : rows) {
    S::PrinterDevice.set(r.text);
    plat::DevNames names = DevNamesFromSettings();
    EXPECT_EQ(names.driver, r.driver) << r.text;
    EXPECT_EQ(names.device, r.device) << r.text;
    EXPECT_EQ(names.output.has_value(), r.output != nullptr) << r.text;
    if (r.output) {
      EXPECT_EQ(*names.output, r.output) << r.text;
    }
  }
}

TEST_F(PrinterSelection, TheDeviceTextIsCutTo99) {
  PrintJobState.devNames = plat::DevNames{"WINSPOOL", std::string(60, 'q'), std::string(60, 'u'), true};
  StoreDeviceText();
  EXPECT_EQ(S::PrinterDevice.get().size(), 99u);
  EXPECT_EQ(S::DefaultPrinter.get(), 1);
}

TEST_F(PrinterSelection, StoredFieldsCopyOnlyWhenMarked) {
  plat::DevMode stored = Stored("P", plat::DM_DUPLEX | plat::DM_COLOR | plat::DM_SCALE);
  stored.SetDuplex(plat::DMDUP_VERTICAL);
  stored.SetColor(plat::DMCOLOR_MONOCHROME);
  stored.SetScale(80);
  stored.SetCopies(9);
  plat::DevMode target = Stored("P", plat::DM_COPIES);
  target.SetCopies(1);
  CopyDevModeFields(stored, target);
  EXPECT_EQ(target.Duplex(), plat::DMDUP_VERTICAL);
  EXPECT_EQ(target.Color(), plat::DMCOLOR_MONOCHROME);
  EXPECT_EQ(target.Scale(), 80);
  EXPECT_EQ(target.Copies(), 1);
  EXPECT_TRUE(target.Has(plat::DM_DUPLEX | plat::DM_COLOR | plat::DM_SCALE | plat::DM_COPIES));
}

}  // namespace
