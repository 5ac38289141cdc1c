#pragma once

struct UpdateRun;

// `update --all`: every printer of the family that needs it (firmware older
// than the shipped one, or found in its update mode or in the middle of an
// update) updated at the same time, each on its own command queue, after
// one agreement for all; a summary closes the run. Answers the exit
// status: 0 only when every printer succeeded or needed no update.
int updateEveryPrinter(const UpdateRun& run);
