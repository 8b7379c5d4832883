// FTP: one file moved between the PC and an FTP server per call, through the platform's
// FTP client (platform/inet). The FTPGET and FTPPUT keywords read their words and call here.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"

// The FTP library is bound; false until LoadWinInet succeeds.
extern bool WinInetBound;
// Binds the FTP library (a failed attempt is tried again at the next call).
void LoadWinInet();

// Every "%xx" (two hexadecimal digits of either case) becomes the byte it names, in place;
// a "%" in the last two places stays.
void PercentDecode(std::string& text);

// Moves one file: get (server to PC) or put, in image (type I) or ASCII (type A) mode.
// localName is a DOS-style name. The agent name is "OrvexWin". The result is the get's or
// put's success; an unreachable host or a refused login is a failed get or put. While it
// runs, the keyboard is polled (the window goes on); the abort key or the session's end
// stops it (a failed get or put).
bool FtpTransferFile(const std::string& host, uint32_t port, const std::string& user, bool get, bool image,
                     const std::string& localName, const std::string& remotePath, const std::string& password);

void ResetInet();
