// How a Modbus master frames its requests on its connection: RTU frames,
// each with its CRC, over TCP, or Modbus TCP, each after an MBAP header. A
// gateway entry's mode, its clients' on the line, and a traced transaction's.
#pragma once

namespace ostrel {

enum class ModbusMode { kRtu, kTcp };

}  // namespace ostrel
