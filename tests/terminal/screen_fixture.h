// A clean screen model over an in-memory cell copy: 80 x 25 window, status row 25.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "links.h"
#include "TERMCAP.h"
#include "screen.h"
#include "screensvc.h"
#include "vars.h"

inline std::string ModelRow(int row, int n = 80) { return ScreenReadLine(row, 1, n, false, 0, false, false); }
inline std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline void At(int row, int column) {
  ScreenModel.row = row;
  ScreenModel.column = column;
}
inline void Write(const std::string& s) { ScreenWriteString(s); }

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits(); Start(80, 25, 0); }
  void TearDown() override { SetScreenSink(nullptr); }

  void Start(int columns, int rows, uint32_t budget) {
    LoadFactoryDefaults();
    SettingsLoaded = false;
    ResetTermcap();
    ResetScreenModel();
    ResetScreenServices();
    S::CursorOn.set(0);
    S::ScrollSpeed.set(100);
    S::Columns.set(80);
    S::ScreenMode.set("");
    sink = MakeSink(columns, rows);
    SetScreenSink(sink.get());
    InitScreenBuffer(budget);
  }
  // The cell copy the model draws into (a fixture may type keys through its own).
  virtual std::unique_ptr<MemorySink> MakeSink(int columns, int rows) {
    return std::make_unique<MemorySink>(columns, rows);
  }

  // Text of a window row (the cell copy), and of a model row (the ring), columns 1..n.
  std::string SinkRow(int row, int n = 0) const {
    std::string s;
    if (n == 0) n = sink->Columns();
    for (int c = 1; c <= n; ++c) s.push_back(static_cast<char>(CellChar(sink->At(row, c)) & 0xFF));
    return s;
  }

  // Every visible emulation row of the window equals the model's cells.
  ::testing::AssertionResult SinkMatchesModel() const {
    const ScreenState& m = ScreenModel;
    for (int r = 1; r <= m.emuRows; ++r) {
      const int pan = r <= m.heldRows ? m.heldPan : m.pan;
      for (int c = 1; c <= m.windowColumns; ++c) {
        ScreenCell want = MakeCell(ScreenColors[0], u' ');
        if (pan + c <= m.ringWidth) {
          const int line = r <= m.heldRows ? ((m.viewTop + r - 1) % m.ringLines)
                                           : (((m.liveTop + r - m.heldRows - 1) % m.ringLines) + m.ringLines) % m.ringLines;
          want = m.cells[ScreenRingLineStart(line) + static_cast<std::size_t>(pan + c - 1)];
        }
        const ScreenCell got = sink->At(r, c);
        if (CellChar(got) != CellChar(want) || CellAttr(got) != CellAttr(want))
          return ::testing::AssertionFailure()
                 << "row " << r << " column " << c << ": window " << std::hex << got << ", model " << want;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<MemorySink> sink;
};
