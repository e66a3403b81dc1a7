#pragma once
// Registers the thread class of every scheduler mode the program has.
void RegisterSchedulerModes();
