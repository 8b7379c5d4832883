// The activity signal: a real DNS query for a made-up host name, sent by a helper thread,
// so that the dial-up link carries traffic. The answer is not used.
#pragma once

#include <string>

namespace plat {

// Sends the query (type A) for `name` from a helper thread; false when no thread could be
// started. The resolver is the system's unless SetSignalResolver chose one.
bool SendDnsQueryAsync(const std::string& name);
// "a.b.c.d:port" (or just the address, port 53); empty restores the system's resolver.
bool SetSignalResolver(const std::string& address);
// Waits until every query thread has ended (tests; at most timeoutMs).
bool WaitForDnsQueries(int timeoutMs);

}  // namespace plat
