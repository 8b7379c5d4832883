// Kermit: the sender (KSEND), the receiver (KRECEIVE, also started by the host's Send-Init)
// and the client of a Kermit server's generic commands (KCOMMAND). A transfer runs to its
// end inside the call that started it: every wait for a byte blocks in the pump on the line
// and the display, and watches the keyboard for the interrupt keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "helpers.h"
#include "screen.h"

// ---- Protocol values ----
constexpr uint8_t kKmMark = 1;              // SOH starts every packet, both ways
constexpr std::size_t kKmSendDataMax = 2055; // the packet we send: data buffer
constexpr std::size_t kKmReadDataMax = 2051; // the packet we read: data buffer
constexpr uint32_t kKmOurLongMax = 2048;    // MAXLX we announce; our data never exceeds it
constexpr int kKmRetries = 10;

inline char KmToChar(int v) { return static_cast<char>(v + 32); }
inline int KmUnChar(uint8_t c) { return c - 32; }
inline uint8_t KmCtl(uint8_t c) { return c ^ 64; }
// A prefix character the protocol allows for QBIN and REPT ('!'..'?', '`'..'~').
inline bool KmValidPrefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// States of the three state machines.
enum : uint8_t {
  kKmSendInit = 0, kKmFileHeader = 1, kKmData = 2, kKmEndOfFile = 3, kKmBreak = 4,
  kKmComplete = 5, kKmAbort = 6, kKmWaitInit = 7, kKmWaitHeader = 8, kKmWaitData = 9,
};
// KermitInterrupt: what a key asked for during a byte wait.
enum : uint8_t { kKmNoInterrupt = 0, kKmSkipFile = 1, kKmStopAfterFile = 2, kKmStopNow = 3, kKmErrorKey = 4 };

// What the two sides agreed in the Send-Init exchange (KmDefaults sets ours).
struct KermitParams {
  int sendMax = 94;       // the longest packet we may send (their MAXL, or MAXLX with long packets)
  int timeout = 60;       // seconds we wait for each byte
  int padCount = 0;       // padding characters before each packet we send
  uint8_t padChar = 0;
  uint8_t eol = 13;       // sent after each packet
  uint8_t theirQctl = '#';  // the control prefix in the data they send
  uint8_t qctl = '#';     // ours
  uint8_t qbinWish = 'Y'; // the QBIN field we send
  uint8_t qbin = 0;       // the agreed 8-bit prefix; 0 none
  uint8_t chkt = '1';     // block check type of both sides
  uint8_t rept = '~';     // repeat prefix; 0 none
  int theirCapas = 0;
  int capas = 2;          // ours: long packets
  int windo = 0;
};

struct KermitStateRecord {
  // The packet to send.
  char sendType = 'N';
  uint8_t sendSeq = 0;
  uint32_t sendLength = 0;
  std::array<uint8_t, kKmSendDataMax> sendData{};
  // The packet received.
  uint8_t readLen = 0, readSeq = 0;
  char readType = 0;
  uint8_t lenx1 = 0, lenx2 = 0;
  uint32_t readLength = 0;
  std::array<uint8_t, kKmReadDataMax> readData{};
  uint16_t crc = 0;
  bool markRead = false;  // the caller already read the first packet's MARK
  uint8_t state = 0;
  uint8_t KermitInterrupt = 0;
  int retries = 0;        // shown on the status screen
  std::string sendBuffer;  // the packet on its way out, sent in one piece
  char lastSentType = 0;
  char lastReadType = 0;
  KermitParams params;
  // The status box: open, and the cursor it saved.
  bool boxOpen = false;
  SavedCursor boxCursor;
};
extern KermitStateRecord KermitState;

// ---- Entry points ----
// Once at program start.
void KmInitVariables();
// Every Kermit function starts from these values.
void KmDefaults();
// KSEND mask [AS name]; false (not recognised) without a mask.
bool KmSendFiles(const ShortStr& text);
// KRECEIVE [remote name] [AS local name] [REPLACE]. markRead: the host's SOH was already
// taken (the receive the host starts); messages: write the completion lines.
void KmReceiveFiles(const ShortStr& text, int maximum = kShortMax, bool markRead = false, bool messages = true);
// KCOMMAND word [arguments]; false (not recognised) for a word that is no server command.
bool KmServerCommand(const ShortStr& text);
void ResetKermit();

// ---- Packets ----
void KmSendPacket();
bool KmReadPacket();
// Sends the current packet again up to tries times until the awaited answer comes (see
// the .cpp); false when the retries ran out or an E packet arrived (state abort then).
bool KmResendPacket(int tries, bool anyPacketAnswers = false);
bool KmGetByteTimed(uint8_t& out);
// The desktop session ends (SIGTERM): every wait of a transfer ends at once.
bool KmSessionEnding();
int KmReadByteNow();
uint16_t KmCrcStep(uint16_t crc, uint8_t c);
// Block check characters of a run (type 1, 2 or 3), as the packet carries them.
std::string KmBlockCheck(std::string_view chars, int type);
void KmBuildSendInit();
void KmParseSendInit();
// Advances the sequence number and sends a packet with no data (or with the one character).
void KmSendTyped(char type);
void KmAckWithData(char c);
// Answers the data packet just read as the interrupt keys ask: Y, Y with X (skip this file),
// Y with Z (stop after it), N (error: the state aborts), or nothing (stop at once: false).
bool KmAnswerData();
// Sets the packet to send: type, sequence and data.
void KmSetPacket(char type, uint8_t seq, std::string_view data);

// ---- Data encoding ----
// The longest data field the other side accepts in one packet of ours.
std::size_t KmDataCapacity();
// Encodes bytes from data[at] on into out (prefixes and repeat counts as agreed) while
// out stays within room characters and below fillLimit; returns how many bytes it took.
std::size_t KmEncodeData(const uint8_t* data, std::size_t size, std::size_t at, std::string& out, std::size_t room,
                         std::size_t fillLimit);
// The text as packet data (prefixed as agreed), cut to what one packet holds.
std::string KmEncodeText(std::string_view text);
// Decodes packet data onto the end of out; false (out left short) when it would grow past
// limit characters.
bool KmDecodeData(const uint8_t* data, std::size_t size, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// ---- Names ----
bool KmMapAsName(const ShortStr& mask, const ShortStr& name, const ShortStr& pattern, std::size_t maximum,
                 ShortStr& out);
bool KmUniqueName(ShortStr& name);
ShortStr KmNextWord(ShortStr& text);
ShortStr KmDirectoryPart(const ShortStr& path);
// The last component of a name that came from the other side (no folders, drive or "..").
ShortStr KmLastComponent(const ShortStr& name);

// ---- Status screen ----
void KmOpenStatusBox();
void KmCloseStatusBox();
void KmShowAndWait(const ShortStr& text);
void KmShowErrorPacket(bool received);
void KmStatusText(int row, int column, const ShortStr& text);
void KmStatusNumber(int row, long long value, int width, const ShortStr& tail = "");
void KmShowRetries();
// The progress counters are due again (once per tick of the clock).
bool KmProgressDue();
// Bytes per second since start (ticks), never dividing by zero.
long long KmBytesPerSecond(uint64_t bytes, uint32_t startTicks);
