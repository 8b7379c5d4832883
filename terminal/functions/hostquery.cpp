// The query functions that exist only to answer the host: VERSION/S, HOSTNAME/S, DELAY/S,
// ENV/S, FIND/S, FINDNEXT/S, SCREENMODE/S, TIME, PASSWORD/S, USERNAME/S.
#include "hostquery.h"

#include <algorithm>

#include "TERMCAP.h"
#include "args.h"
#include "progctl.h"
#include "screen.h"
#include "state.h"
#include "vars.h"

namespace {

plat::DosSearch gFindSearch;  // the FIND/S search, continued by FINDNEXT/S
constexpr std::size_t kPendingSendMax = 132;
constexpr const char* kVersionNumber = "12.0";

ShortStr ZeroPadded(long long v, int width) { return IntToShortStrPadded(v, width, true); }

ShortStr FoundEntryText(int result, const plat::DosFindEntry& e) {
  if (result != 0) return "\\\\";
  ShortStr name = LowerShortStr(e.name);
  if (e.attr & plat::kAttrDirectory) name += '\\';
  return Cut(name);
}

void SetPendingSend(const ShortStr& text) { SetPendingSendText(Cut(text + '\r', kPendingSendMax)); }

}  // namespace

void ResetHostQueries() { gFindSearch.Clear(); }

namespace {

const FuncHandlerEntry kQueryHandlers[] = {
    {FuncCode::kVersionS, [](FuncCall&) { SetHostReply(kVersionNumber); }},
    {FuncCode::kHostnameS, [](FuncCall&) { SetHostReply(S::HostName.get()); }},
    {FuncCode::kDelayS,
     [](FuncCall&) {
       SetHostReply(IntToShortStrWidth(S::CharDelay.get(), 6) + IntToShortStrWidth(S::LineDelay.get(), 6));
     }},
    {FuncCode::kEnvS,
     [](FuncCall& call) {
       ShortStr rest = call.line.substr(std::min(call.pos - 1, call.line.size()));
       rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
       SetHostReply(ExpandArgVariables(call, Cut("${" + rest + "}")));
     }},
    {FuncCode::kFindS,
     [](FuncCall& call) {
       ShortStr pattern = ExpandArgVariables(call, NextArgWord(call));
       if (ArgumentBad(call)) return;
       plat::DosFindEntry e;
       int result = plat::DosFindFirst(pattern, plat::kAttrAnyFile, gFindSearch, e);
       SetHostReply(FoundEntryText(result, e));
     }},
    {FuncCode::kFindnextS,
     [](FuncCall&) {
       plat::DosFindEntry e;
       SetHostReply(FoundEntryText(gFindSearch.open ? plat::DosFindNext(gFindSearch, e) : 18, e));
     }},
    {FuncCode::kScreenmodeS,
     [](FuncCall&) {
       SetHostReply("C00" + ZeroPadded(ScreenModel.screenRows, 3) + ZeroPadded(ScreenModel.windowColumns, 3) +
                    ZeroPadded(S::Columns.get(), 3) + S::ScreenMode.get());
     }},
    {FuncCode::kTime,
     [](FuncCall&) {
       int h = 0, m = 0, s = 0;
       TimeOfDayNow(h, m, s);
       SetHostReply(ZeroPadded(h, 2) + ":" + ZeroPadded(m, 2) + ":" + ZeroPadded(s, 2));
     }},
    {FuncCode::kPasswordS, [](FuncCall&) { SetPendingSend(UnscramblePassword(S::Password.get())); }},
    {FuncCode::kUsernameS, [](FuncCall&) { SetPendingSend(S::UserName.get()); }},
};

}  // namespace

std::span<const FuncHandlerEntry> QueryHandlers() { return kQueryHandlers; }
