// The program's flow: start-up, the single-channel monitor, the phase change, the scan, shut-down.
#pragma once

namespace run {

// The whole run as the operator sees it.
void main();

// The single-channel monitor.
void getdata();
void putuptext();
void OnUserChangeSettings();

}  // namespace run
