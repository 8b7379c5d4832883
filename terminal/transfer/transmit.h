// Coded transmit: the input and output files of the transfer functions, the TRANSMIT
// chunks with their coded, LONG, CRC and NCR forms, and the host prompt handshake that
// paces everything the PC sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "helpers.h"
#include "hostprompt.h"
#include "pacing.h"

// ---- TRANSMIT ----

struct TransmitStateRecord {
  bool TransmitCrc = false;
  bool TransmitLong = false;
  bool TransmitSingle = false;
  uint32_t ChunkLimit = 80;  // coded record limit: 80 or 255
  std::string Trailer;       // at most 10
  std::string CarryText;     // read (or coded) but not sent yet; the next chunk starts with it
  bool CarryLineEnd = false;
  bool CarryIsCoded = false; // CarryText is the rest of a coded record, not input data
};
extern TransmitStateRecord TransmitState;

// The coded record state, shared by the encoder and the decoder of host blocks.
struct CodedStateRecord {
  uint8_t LastByte = 0;        // the base of repeat codes, kept across records
  uint8_t RunCount = 0;        // further copies of LastByte the encoder still owes
  char SequenceDigit = '0';    // digit of the last record written or accepted
};
extern CodedStateRecord CodedState;
void ResetCodedState();

// Coded records: bytes 32..125 as themselves, others as "~" + two nibble characters,
// runs of LastByte as "~" + 0x60+n (16 x n) and "~" + 0x50+n (n), "~|" at the end of the
// data, "~" + the sequence digit closing every record.
std::string EncodeCodedLine(std::string_view data, uint32_t limit, bool atEnd);
void FlushCodedRun(std::string& out);
// Separator (blank for RMCOS and UNIX hosts, ETB otherwise) and the two check characters
// that make data plus check sum to 0 modulo 256.
std::string BlockChecksum(std::string_view data);
std::string LongLengthField(std::size_t length, bool lineEnds);

// Sends the next chunk of the input file (one per pump step). The chunk carries its own
// CR, so mustSend is always false; returns false when TRANSMIT has stopped.
bool NextTransmitChunk(char& follow, bool& mustSend);
// What a TRANSMIT line asks for: CRC or LONG chunks, a single chunk, the coded record
// limit and the trailer.
struct TransmitOptions {
  bool crc = false;
  bool longForm = false;
  bool single = false;
  uint32_t chunkLimit = 80;
  std::string trailer;  // at most 10
};
// The chunks from now on follow the options (what is carried over stays).
void SetTransmitOptions(const TransmitOptions& options);
// XN: TRANSMIT runs for the next chunk only.
void TransmitNextChunkOnly();

// ---- The transfer files ----
// The text file reader of TRANSMIT: a line ends at CR LF, at LF alone or at CR alone; the
// line end is not sent. ^Z (0x1A) is the DOS end-of-file mark: the text ends at the first
// ^Z and nothing after it is sent. A last line without a line end is sent as a line.
struct InputFileRecord {
  std::string name;  // at most 50; empty = closed
  char InputMode = 'T';  // 'T' text, 'B' binary (BLOCK), 'C' a COM port's received bytes
  int fd = -1;
  int comHandle = -1;
  std::string buffer;    // read ahead from fd
  std::size_t pos = 0;
  bool eof = false;      // fd has nothing more (or ^Z was reached)
  int ioStatus = 0;
};
struct OutputFileRecord {
  std::string name;  // full name, at most 50; "WPRN" = the Windows printer; empty = closed
  int fd = -1;
  int ioStatus = 0;
};
extern InputFileRecord InputFile;
extern OutputFileRecord OutputFile;
extern std::string LastReceivedFile;

bool InputFileOpen();
bool OutputFileOpen();
void OpenInputFile(const std::string& name, bool reply, bool binary);
// kind: 0 message box on errors, 1 silent, 2 reply.
void CloseInputFile(int kind);
// kind: 0 plain, 1 overwrite an existing file (/N), 2 reply (/S).
void OpenOutputFile(const std::string& name, int kind);
void CloseOutputFile(int kind);
// Where OPENO would create name under the download-folder rule; false (and the reply
// code 3 through refusal) when the rule refuses it.
bool OutputTargetFor(const std::string& name, std::string& target);
// Writes text to the output file (the Windows printer for "WPRN"); false only when the
// user answered Abort to the write-error question.
bool WriteOutputText(std::string_view text, int charForm);
// Writes text to a file; a failed write asks "Output error; Ignore, Retry, Abort" and
// keeps the first error in ioStatus. False only when the user answered Abort.
bool WriteWithRetry(int fd, std::string_view text, int& ioStatus);
// A received .GIF becomes the window's background when ShowReceivedPictures asks for it.
void ShowReceivedPicture(const std::string& path);
// The bytes written to the output file as they are; false when the write failed (the
// error is kept for CLOSEO).
bool WriteOutputBytes(std::string_view bytes);
// A transfer received name: it is the last received file (${KVT_LAST_RECD}), in full.
void NoteReceivedFile(const std::string& name);

// Everything closed and at its start values (start-up and tests).
void ResetTransmit();
