#include "line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

namespace ostrel::platform {

namespace {

struct ClassicRate {
  std::uint32_t baud;
  tcflag_t code;
};

// Rates with a code of their own are asked by that code, so that programs
// reading the terminal with the classic calls see the rate they know.
constexpr ClassicRate kClassicRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t RateCode(std::uint32_t baud) {
  for (const ClassicRate& rate : kClassicRates) {
    if (rate.baud == baud) return rate.code;
  }
  return BOTHER;
}

termios2 Read(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) throw std::system_error(errno, std::generic_category(), "TCGETS2");
  return tio;
}

}  // namespace

void SetLineRate(int fd, std::uint32_t baud) {
  termios2 tio = Read(fd);
  // BOTHER takes any other rate as a number; an input rate field of zero
  // makes the input follow the output.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= RateCode(baud);
  tio.c_ospeed = baud;
  tio.c_ispeed = baud;
  if (::ioctl(fd, TCSETS2, &tio) != 0) throw std::system_error(errno, std::generic_category(), "TCSETS2");
}

std::uint32_t ReadLineRate(int fd) { return Read(fd).c_ospeed; }

}  // namespace ostrel::platform
