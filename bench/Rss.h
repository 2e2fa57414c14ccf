#pragma once

namespace bench {

// The process's peak resident memory so far in KiB (VmHWM), or -1 where the kernel gives none.
long peakRssKiB();

// Starts the peak resident memory over from what the process holds now.
void resetPeakRss();

} // namespace bench
