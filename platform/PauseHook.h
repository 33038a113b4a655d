#pragma once

// Holds the program at a named moment so that a test can act exactly there
// (a SIGKILL, a second start). Inert unless $VELMO_PAUSE_AT lists the moment
// (names separated by ","): the program then creates the file
// $VELMO_PAUSE_DIR/<moment>.<pid> and waits, without handling messages, until
// that file is gone (or a minute has passed), at every pass of the moment.
namespace pausehook {

void at(const char *moment);

} // namespace pausehook
