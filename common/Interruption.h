// SIGINT, SIGTERM and SIGHUP end a run cleanly: the first is only noted, and the program stops at
// its next safe point (between actions), closes its files whole and exits 128 + the signal. A
// second signal ends the program at once, for a run that waits on something that does not come.
// SIGPIPE and SIGXFSZ are ignored: the write that caused them fails, and is reported as such.
#pragma once

void CatchInterruptions();

// 0, or the signal that asked the program to stop.
int Interruption();
