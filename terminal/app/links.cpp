// The one place where the lower units' ports are filled with the routines of the units
// above them. Reading this file tells who answers what.
#include "links.h"

#include <utility>

#include "KEYS.h"
#include "Kermit.h"
#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "COMMWS.h"
#include "deffile.h"
#include "resstr.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "capture.h"
#include "clipboard.h"
#include "comm_io.h"
#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "filefuncs.h"
#include "functions.h"
#include "hostfunc.h"
#include "modem.h"
#include "myZmodem.h"
#include "myinet.h"
#include "myprintr.h"
#include "markup.h"
#include "passthrough.h"
#include "printwizard.h"
#include "progctl.h"
#include "Readdir.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "term.h"
#include "textutils.h"
#include "transmit.h"
#include "vars.h"
#include "winbgi.h"
#include "platform/gui/help.h"

namespace {

// Text about to be sent: the national replacement set folded to ASCII, then the ANSI/OEM
// conversion towards the terminal type's set (bytes already in the host's form stay).
std::string ToHostForm(std::string_view text, int kind, int target) {
  std::string bytes(text);
  if (kind == 3) return bytes;
  if (int set = S::NationalCharset.get(); set != 0) XlateNationalOut(bytes, kind, set);
  if (kind != target) ConvertOemAnsi(bytes, kind, target);
  return bytes;
}

// A line-error text at a column of the status row, or at the cursor in monitor mode.
void WriteStatusText(int column, const std::string& text, bool atCursor) {
  if (atCursor) {
    ScreenWriteText(text);
    return;
  }
  ScreenSaveCursor();
  ScreenGotoRowCol(ScreenStatusRow(), column);
  ScreenWriteText(text);
  ScreenRestoreCursor();
}

// Half duplex: a sent byte is echoed as it was typed (back from the host's kind and
// national form to the screen's) through the writer host text takes, so insert mode and
// fields apply.
void EchoSentByte(uint8_t sent) {
  uint8_t b = sent;
  ConvertOemAnsi(&b, 1, TermState.HostUsesAnsi ? 0 : 1, 0);
  if (int set = S::NationalCharset.get(); set != 0) XlateNational(&b, 1, set, false);
  PutCharRun(b, 1, false, false);
}

// Monitor mode: a sent byte shown as itself or as two hex digits and a blank.
void ShowSentByte(uint8_t b) {
  if (b >= 32 && b <= 126) {
    ScreenWriteText(std::string(1, static_cast<char>(b)));
    return;
  }
  if (ScreenCursorColumn() > 77) ScreenWriteText("\r\n");
  ScreenWriteText(ByteToHexText(b) + " ");
}

void InstallServices() {
  ServicesPort services = Services;
  services.programMessage = ShowProgramMessage;
  services.showErrorAtStatusRow = ShowErrorAtStatusRow;
  services.pollKeyboard = PollKeyboard;
  services.refreshWindowTitle = CrtSetTitle;
  services.waitingTitle = CrtSetWaitingTitle;
  services.saveSettingsFile = SaveSettingsFile;
  services.confirmExitSaves = ConfirmExitSaves;
  SetServices(std::move(services));
}

void InstallLineLinks() {
  CommLinksRecord commLinks = CommLinks;
  ModemLinksRecord modemLinks = ModemLinks;
  commLinks.monitorMode = [] { return MonitorMode; };
  commLinks.terminalKind = [] { return TermState.HostUsesAnsi ? 0 : 1; };
  commLinks.toHostForm = ToHostForm;
  commLinks.echoByte = EchoSentByte;
  commLinks.cursorRow = ScreenCursorRow;
  commLinks.flushCaptureLine = [] { FlushCaptureLine(true); };
  commLinks.showSentByte = ShowSentByte;
  commLinks.writeStatusText = WriteStatusText;
  commLinks.windowSize = [](int& columns, int& rows) {
    columns = CrtState.columns;
    rows = CrtState.rows;
  };
  commLinks.terminalWindow = [] { return CrtState.window; };
  commLinks.expandVariables = [](const std::string& s) {
    bool cut = false;
    return ExpandVariables(s, cut);
  };
  commLinks.portDialog = CommConfigDialog;
  modemLinks.writeText = [](const std::string& text) { ScreenWriteText(text); };
  modemLinks.restoreCursor = ScreenRestoreCursor;
  modemLinks.saveCursor = ScreenSaveCursor;
  modemLinks.requestStatusRefresh = [] { RequestStatusRefresh(); };
  modemLinks.wait = [](const std::string& tenths) { WaitFunction(tenths); };
  SetCommLinks(std::move(commLinks));
  SetModemLinks(std::move(modemLinks));
}

void InstallScreenLinks() {
  // The status row shows LOCK while the keyboard waits for the host, AUX while the second
  // COM port feeds the keyboard.
  SetScreenHooks({.pumpMessages = CrtPumpMessages,
                  .sixelOpen = SixelPictureOpen,
                  .sixelEnd = SixelEnd,
                  .keyboardLocked = [] { return !HostPromptState.HostReady || HostPromptState.WaitingForPrompt; },
                  .auxOpen = AuxPortOpen});
}

void InstallEmulationLinks() {
  TermcapHooks termcapHook = TermcapHook;
  ScreenSlotHooks slotHook = SlotHook;
  HandOverPort handOverTo = HandOverTo;
  termcapHook.sixelPutByte = SixelPutByte;
  termcapHook.captureAt = CaptureAt;
  termcapHook.flushCaptureLine = FlushCaptureLine;
  // A screen page keeps the key list that was current with it.
  slotHook.altKeyListActive = AltKeySetActive;
  slotHook.useKeyList = [](bool alt) {
    if (alt)
      UseAltKeySet("C332E.KYS");
    else
      UseMainKeySet();
  };
  handOverTo.passthroughPrint = PassthroughPrint;
  // The host's Send-Init: its MARK is read already, and no completion lines are written.
  handOverTo.kermitReceive = [](const ShortStr& names) { KmReceiveFiles(names, 1, true, false); };
  handOverTo.zmodemReceive = ZReceiveFunction;
  handOverTo.hostFunction = HostFunctionLeadIn;
  handOverTo.outputFileOpen = OutputFileOpen;
  handOverTo.receiveHostBlock = ReceiveHostBlock;
  handOverTo.addBlockChecksum = AddBlockChecksum;
  handOverTo.sixelBegin = SixelBegin;
  handOverTo.sixelEnd = SixelEnd;
  handOverTo.sixelHome = SixelHome;
  handOverTo.sixelReset = SixelReset;
  handOverTo.loadSoftFont = LoadSoftFont;
  handOverTo.defineHostKey = DefineHostKey;
  handOverTo.deleteTemporaryKeys = DeleteTemporaryKeys;
  handOverTo.useAltKeySet = UseAltKeySet;
  handOverTo.useMainKeySet = UseMainKeySet;
  handOverTo.altKeySetActive = AltKeySetActive;
  SetTermcapHooks(std::move(termcapHook));
  SetSlotHooks(std::move(slotHook));
  SetHandOverPort(std::move(handOverTo));
}

void InstallUpperLinks() {
  CrtHookRecord crtHooks = CrtHooks;
  CapturePort captureLinks = CaptureLinks;
  PrintLinksRecord printLinks = PrintLinks;
  MenuLinksRecord menuLinks = MenuLinks;
  FunctionHooksRecord functionHooks = FunctionHooks;
  crtHooks.menuCommand = MenuCommand;
  crtHooks.acceleratorCommand = AcceleratorCommand;
  crtHooks.updateMenuState = UpdateMenuState;
  crtHooks.buildMainMenu = BuildMainMenu;
  crtHooks.menuHasItem = MenuHasItem;
  crtHooks.copyToClipboard = CopySelectionToClipboard;
  crtHooks.execFunctionLine = [](const std::string& line) { ExecFunctionLine(line, 0); };
  crtHooks.paintPicture = BgiPaintWindow;
  captureLinks.runHostFunction = RunHostFunction;
  printLinks.outputFileName = [] { return OutputFileOpen() ? OutputFile.name : std::string(); };
  printLinks.writeOutputFile = WriteOutputBytes;
  printLinks.pumpOutgoing = PumpOutgoing;
  printLinks.runHostFunction = RunHostFunction;
  printLinks.receiveHostBlock = ReceiveHostBlock;
  printLinks.lastReceivedFile = [] { return LastReceivedFile; };
  functionHooks.lastReceivedFile = [] { return ShortStr(LastReceivedFile); };
  functionHooks.menuHasItem = MenuHasItem;
  functionHooks.closeAuxPort = CloseAuxPort;
  functionHooks.askPortSettings = [](bool auxPort) { return AskPortSettings(CrtState.window, auxPort); };
  functionHooks.copyToClipboard = [](const ScreenRect& rect) { CopyToClipboard(rect, false); };
  functionHooks.pasteFromClipboard = PasteFromClipboard;
  functionHooks.runNestedLine = ExecFunctionLine;
  menuLinks.handleSystemKey = HandleSystemKey;
  menuLinks.enableAutoLogin = EnableAutoLogin;
  plat::SetHelpReader([](const plat::HelpRequest& r) { return ShowHelpTopic(r.command, r.data); });
  SetCrtHooks(std::move(crtHooks));
  SetCaptureLinks(std::move(captureLinks));
  SetPrintLinks(std::move(printLinks));
  SetMenuLinks(std::move(menuLinks));
  SetFunctionHooks(std::move(functionHooks));
}

// Adds the name of every member of a port that is still empty.
class MissingList {
 public:
  explicit MissingList(std::vector<std::string>& out) : out_(out) {}
  template <class F>
  MissingList& operator()(const char* name, const F& member) {
    if (!member) out_.emplace_back(name);
    return *this;
  }

 private:
  std::vector<std::string>& out_;
};

}  // namespace

void InstallUnitLinks() {
  InstallServices();
  InstallLineLinks();
  InstallScreenLinks();
  InstallEmulationLinks();
  InstallUpperLinks();
}

std::vector<std::string> MissingUnitLinks() {
  std::vector<std::string> missing;
  MissingList need(missing);
  const ServicesPort& sv = Services;
  need("Services.programMessage", sv.programMessage)("Services.showErrorAtStatusRow", sv.showErrorAtStatusRow)
      ("Services.pollKeyboard", sv.pollKeyboard)("Services.refreshWindowTitle", sv.refreshWindowTitle)
      ("Services.waitingTitle", sv.waitingTitle)("Services.saveSettingsFile", sv.saveSettingsFile)
      ("Services.confirmExitSaves", sv.confirmExitSaves);
  const CommLinksRecord& cl = CommLinks;
  need("CommLinks.monitorMode", cl.monitorMode)("CommLinks.terminalKind", cl.terminalKind)
      ("CommLinks.toHostForm", cl.toHostForm)("CommLinks.echoByte", cl.echoByte)("CommLinks.cursorRow", cl.cursorRow)
      ("CommLinks.flushCaptureLine", cl.flushCaptureLine)("CommLinks.showSentByte", cl.showSentByte)
      ("CommLinks.writeStatusText", cl.writeStatusText)("CommLinks.windowSize", cl.windowSize)
      ("CommLinks.terminalWindow", cl.terminalWindow)("CommLinks.expandVariables", cl.expandVariables)
      ("CommLinks.portDialog", cl.portDialog);
  const ModemLinksRecord& ml = ModemLinks;
  need("ModemLinks.writeText", ml.writeText)("ModemLinks.restoreCursor", ml.restoreCursor)("ModemLinks.saveCursor", ml.saveCursor)
      ("ModemLinks.requestStatusRefresh", ml.requestStatusRefresh)("ModemLinks.wait", ml.wait);
  const ScreenHooks& sh = ScreenHook;
  need("ScreenHook.pumpMessages", sh.pumpMessages)("ScreenHook.sixelOpen", sh.sixelOpen)
      ("ScreenHook.sixelEnd", sh.sixelEnd)("ScreenHook.keyboardLocked", sh.keyboardLocked)
      ("ScreenHook.auxOpen", sh.auxOpen);
  const TermcapHooks& th = TermcapHook;
  need("TermcapHook.sixelPutByte", th.sixelPutByte)("TermcapHook.captureAt", th.captureAt)
      ("TermcapHook.flushCaptureLine", th.flushCaptureLine);
  need("SlotHook.altKeyListActive", SlotHook.altKeyListActive)("SlotHook.useKeyList", SlotHook.useKeyList);
  const HandOverPort& ho = HandOverTo;
  need("HandOverTo.passthroughPrint", ho.passthroughPrint)("HandOverTo.kermitReceive", ho.kermitReceive)
      ("HandOverTo.zmodemReceive", ho.zmodemReceive)("HandOverTo.hostFunction", ho.hostFunction)
      ("HandOverTo.outputFileOpen", ho.outputFileOpen)("HandOverTo.receiveHostBlock", ho.receiveHostBlock)
      ("HandOverTo.addBlockChecksum", ho.addBlockChecksum)("HandOverTo.sixelBegin", ho.sixelBegin)
      ("HandOverTo.sixelEnd", ho.sixelEnd)("HandOverTo.sixelHome", ho.sixelHome)
      ("HandOverTo.sixelReset", ho.sixelReset)("HandOverTo.loadSoftFont", ho.loadSoftFont)
      ("HandOverTo.defineHostKey", ho.defineHostKey)("HandOverTo.deleteTemporaryKeys", ho.deleteTemporaryKeys)
      ("HandOverTo.useAltKeySet", ho.useAltKeySet)("HandOverTo.useMainKeySet", ho.useMainKeySet)
      ("HandOverTo.altKeySetActive", ho.altKeySetActive);
  const CrtHookRecord& ch = CrtHooks;
  need("CrtHooks.menuCommand", ch.menuCommand)("CrtHooks.acceleratorCommand", ch.acceleratorCommand)
      ("CrtHooks.updateMenuState", ch.updateMenuState)
      ("CrtHooks.buildMainMenu", ch.buildMainMenu)("CrtHooks.menuHasItem", ch.menuHasItem)
      ("CrtHooks.copyToClipboard", ch.copyToClipboard)("CrtHooks.execFunctionLine", ch.execFunctionLine)
      ("CrtHooks.paintPicture", ch.paintPicture);
  need("CaptureLinks.runHostFunction", CaptureLinks.runHostFunction);
  const PrintLinksRecord& pl = PrintLinks;
  need("PrintLinks.outputFileName", pl.outputFileName)("PrintLinks.writeOutputFile", pl.writeOutputFile)
      ("PrintLinks.pumpOutgoing", pl.pumpOutgoing)("PrintLinks.runHostFunction", pl.runHostFunction)
      ("PrintLinks.receiveHostBlock", pl.receiveHostBlock)("PrintLinks.lastReceivedFile", pl.lastReceivedFile);
  need("FunctionHooks.lastReceivedFile", FunctionHooks.lastReceivedFile)
      ("FunctionHooks.menuHasItem", FunctionHooks.menuHasItem)
      ("FunctionHooks.closeAuxPort", FunctionHooks.closeAuxPort)
      ("FunctionHooks.askPortSettings", FunctionHooks.askPortSettings)
      ("FunctionHooks.copyToClipboard", FunctionHooks.copyToClipboard)
      ("FunctionHooks.pasteFromClipboard", FunctionHooks.pasteFromClipboard)
      ("FunctionHooks.runNestedLine", FunctionHooks.runNestedLine);
  need("MenuLinks.handleSystemKey", MenuLinks.handleSystemKey)("MenuLinks.enableAutoLogin", MenuLinks.enableAutoLogin);
  return missing;
}

void CheckUnitLinks() {
  const std::vector<std::string> missing = MissingUnitLinks();
  if (missing.empty()) return;
  for (const std::string& name : missing) std::fprintf(stderr, "orvex32d: port not linked: %s\n", name.c_str());
  std::abort();
}

void ResetAllUnits() {
  // Low to high: a unit's reset may read the state of the units below it.
  ResetHelpers();
  ResetResStrings();
  ResetSharedState();
  ResetSettingsState();
  ResetXlate();
  ResetCommState();
  ResetCommws();
  ResetHostPromptState();
  ResetScreenModel();
  ResetDisplayModes();
  ResetTermcap();
  ResetScreenServices();
  ResetReceive();
  ResetControlTokens();
  ResetKeys();
  ResetCrtWindow();
  ResetWinbgi();
  ResetPrinter();
  ResetPrintWizard();
  ResetMarkupState();
  ResetTransmit();
  ResetCapture();
  ResetInet();
  ResetZmodem();
  ResetKermit();
  ResetFunctions();
  ResetHostFunctions();
  ResetProgramControl();
  ResetTextUtilities();
  ResetMenus();
  ResetClipboard();
  ResetFileFunctions();
  ResetReaddir();
  ResetMainLoopState();
  InstallUnitLinks();
}
