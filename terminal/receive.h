// The receive path: host bytes from the ring to the screen model and the executor.
#pragma once

// 0 off, 1 waiting for a login prompt, ... (any key cancels a pending auto-login).
extern int AutoLoginState;

void ReceiveIncoming();
