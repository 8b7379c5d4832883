// Host blocks, the capture queue with its acknowledgements, and capture of host output
// to the queue, the printer or a capture file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "receive.h"  // CaptureMode, CaptureLineRow and CaptureCharForm

struct CaptureStateRecord {
  bool CaptureLong = false;   // captured lines are LONG pieces
  bool CaptureCoded = false;  // stored data is decoded as coded records
  std::string CaptureLine;    // up to 256 characters, blanks where nothing was written
  std::string CurrentBlock;   // at most 255, being filled
  std::deque<std::string> Queue;  // blocks of at most 255, taken from the front
  uint8_t BlockSum = 0;       // running sum of host block bytes and check values
  bool BlockSumSeen = false;  // a check pair arrived since the last store
  bool BlockLost = false;     // a block could not be queued since the last purge
  std::size_t QueueLimit = 0; // blocks the queue may hold (memory bound)
};
extern CaptureStateRecord CaptureState;

constexpr std::size_t kCaptureLineMax = 256;
constexpr std::size_t kCaptureBlockMax = 255;
// About 1 MB of queued host data; a block beyond it is lost like one without memory.
constexpr std::size_t kCaptureQueueLimit = 4096;

// True when the queue or the block being filled holds data.
bool CaptureQueued();

// ---- Host blocks ----
// Reads a host block after its DC2, up to DC4 (F9 or a lost check pair end it early).
void ReceiveHostBlock();
// The two check characters (or the parameters of the check token): only their low nibbles count.
void AddBlockChecksum(int32_t first, int32_t second);
void QueueCaptureBlock();
void PurgeCaptureQueue();
// REC CRC: whether a check pair counts as arrived since the last store.
void SetBlockCheckSeen(bool seen);
// Stores what is queued in the output file and acknowledges it; true when a CR must follow.
bool StoreReceivedBlocks();
// Takes the next block into buffer (appended unless append is false); false when none.
bool TakeCaptureBlock(std::string& buffer, bool append);
// Decodes one coded record into the output file; false when a write was aborted.
bool DecodeCodedRecord(std::string buffer);

// ---- The capture line ----
void ClearCaptureLine();
// How captured lines are stored: as LONG pieces, decoded as coded records, or plain.
void SetCaptureForm(bool longPieces, bool coded);
// REC CODED: stored data is decoded as coded records; turned on, the decoder starts afresh.
void SetCodedDecoding(bool coded);
// The receive path writes captured bytes at their screen column.
void CaptureAt(int column, std::string_view bytes);
void AppendCaptureLine(bool lineEnd);
void WriteCaptureLine(bool lineEnd);
// With a line end when the next captured character is on another row; without one when
// a captured character wraps at the margin or capture ends.
void FlushCaptureLine(bool lineEnd = true);
// The value of a LONG piece's length field: two digits, a blank or '0' in the tens place;
// 77 for anything else or more.
std::size_t LongPieceLength(std::string_view field);

// What host blocks ask of the function language (RMCOS hosts send function lines inside
// a block), filled by app/links.cpp.
struct CapturePort {
  std::function<void()> runHostFunction;
};
extern CapturePort CaptureLinks;
// Filled once by the application's links.
void SetCaptureLinks(CapturePort port);

void ResetCapture();
