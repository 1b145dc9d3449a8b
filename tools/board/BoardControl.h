#pragma once
// The text commands of the board emulator's control socket, one per line:
//   status                      inputs, outputs and command counts
//   inputs <word>               raw input word (decimal or 0x hex)
//   set <input> <0|1>           one raw input
//   pulse <input> <ms>          raw 1 for ms, then 0
//   silent <on|off>             stop or resume answering
//   garbage <n>                 n stray bytes before the next reply
//   drop <n>                    drop every n-th reply (0 = none)
//   corrupt <n> [checksum|end]  spoil the next n status frames
//   split <at> <delay-us>       write each reply in two parts (0 = off)
//   latency <us>                reply latency
//   line-time <us>              time per byte on the line (87 = 115200 baud)
//   apply-delay <ms>            command 1 takes effect this late
//   burst <n>                   n type-3 frames in front of the next status frame
//   quit                        end the emulator
// Every answer is one line beginning with "ok" or "error".

#include <QString>

class BoardEmulator;

QString runBoardCommand(BoardEmulator& board, const QString& line, bool* quit);
