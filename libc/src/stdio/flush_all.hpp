// The stream flush that exit and abort perform.
#pragma once

extern "C" void __stdio_flush_all(void);
