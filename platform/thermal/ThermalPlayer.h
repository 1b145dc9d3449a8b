#pragma once
// The player library that decodes the thermal camera's stream, as the
// thermal driver calls it. Our own in-process simulation: the stream of the
// simulated SDK carries raw YV12 pictures after a small head, and each port
// hands every picture to its display callback on a decoding thread of its
// own.
//
// Stream format: the head is kThermalStreamHeadSize bytes ("YV12", 32-bit
// width, 32-bit height, 32-bit reserved, little-endian); every data block is
// one whole picture. A data block that is itself a head changes the picture
// size of the following blocks.

#include <cstdint>

constexpr unsigned kThermalStreamHeadSize = 16;

// One decoded picture, as the display callback receives it. The buffer is
// valid during the call only.
struct DISPLAY_INFO {
    long port;
    char* buffer;
    long bufferLength;
    long width;
    long height;
    long stamp;
    long type; // kPlayerPictureYV12
    void* user;
};

enum : long { kPlayerPictureYV12 = 3 };

using PlayerDisplayCallBack = void (*)(DISPLAY_INFO* info);

bool PlayM4_GetPort(int* port);
bool PlayM4_FreePort(int port);
bool PlayM4_SetStreamOpenMode(int port, unsigned mode); // 0: real-time stream
bool PlayM4_OpenStream(int port, unsigned char* head, unsigned size, unsigned bufferSize);
bool PlayM4_CloseStream(int port);
bool PlayM4_SetDisplayCallBackEx(int port, PlayerDisplayCallBack callback, void* user);
bool PlayM4_SetDisplayBuf(int port, unsigned frames);
bool PlayM4_Play(int port, void* window);
// After it returns the port's display callback is not called again.
bool PlayM4_Stop(int port);
bool PlayM4_InputData(int port, unsigned char* data, unsigned size);
unsigned PlayM4_GetLastError(int port);

// Of the simulation only: no port has a picture waiting to be decoded or in
// its display callback.
bool ThermalPlayerIdle();

// Builds a stream head for a picture size (kThermalStreamHeadSize bytes).
void ThermalStreamHead(unsigned char* head, int width, int height);
// Width and height of a head; false when data is no head.
bool ParseThermalStreamHead(const unsigned char* data, unsigned size, int& width, int& height);
