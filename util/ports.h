#pragma once

#include <cstdint>

// Line settings read from a device-control definition such as "baud=9600 parity=N data=8 stop=1"
// (or the short form "9600,n,8,1").
struct COMMDCB_T {
    std::uint32_t baudRate = 9600;
    char parity = 'N'; // N, E, O (M and S are taken as N)
    std::uint8_t dataBits = 8;
    std::uint8_t stopBits = 1; // 1 or 2
};

// All state of one port travels in this caller-owned structure. PORTNAME is "COMn" (the serial
// device /dev/ttyS(n-1)), "LPTn" (the parallel device /dev/lp(n-1)) or a device path under /dev/.
struct PORTSTRUCT {
    std::uint32_t ACCESSMODE = 0;
    std::int32_t BYTESWRITTEN = 0;
    char COMMSETTINGS[50] = {};
    COMMDCB_T COMMDCB;
    unsigned char OUTDATA[1024] = {};
    std::int32_t OUTLENGTH = 0; // at most 1024 bytes are written
    std::int32_t PORTHANDLE = -1;
    char PORTNAME[64] = {};
    std::int32_t WRITEOK = 0;
};

inline constexpr std::uint32_t kPortReadWrite = 0xC0000000u;

// Opens the port without sharing it and applies COMMSETTINGS; a port that cannot be opened is
// reported to the user and keeps PORTHANDLE -1. Settings that cannot be applied are not reported.
void VQXAPI_OPENPORT(PORTSTRUCT &port);
// Writes the first OUTLENGTH bytes of OUTDATA; WRITEOK is non-zero when all were written.
void VQXAPI_WRITEPORT(PORTSTRUCT &port);
// Closes the port (when open) and sets PORTHANDLE back to -1.
void VQXAPI_CLOSEPORT(PORTSTRUCT &port);

// Reads a device-control definition; false when it is not one (the settings are then unchanged).
bool buildCommDcb(const char *definition, COMMDCB_T &dcb);
