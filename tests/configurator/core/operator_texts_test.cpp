/*
 * Checks the sentences that put a Target's options into words for the operator, one suite for a
 * serial Target and one for a TCP Target. Both suites share one case type of name, Target and
 * expected text, and each runs a single comparison over its table. The expected strings are whole
 * sentences, so wording, punctuation and the order of the parts are all fixed here. A Target that
 * cannot be parsed is covered too: the text then carries the reason in place of the options.
 */
#include "operator_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::test {

using namespace configurator;

namespace {

// The name becomes the gtest case name, so it has to be unique within its suite and free of spaces
// and punctuation.
struct TextCase {
  std::string name;
  std::string target;
  std::string text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class SerialLineTextTest : public ::testing::TestWithParam<TextCase> {};

// Every option of a serial Target in words, for the status bar.
TEST_P(SerialLineTextTest, DescribesEveryOption) { EXPECT_EQ(operator_texts::SerialLine(GetParam().target), GetParam().text); }

// The line defaults in words, as they read for a Target that names just a device. The closing full
// stop is missing on purpose of use: a case adds either "." or a comma and further parts.
const std::string kCom3 = "СОМ-порт «COM3»: 9600 бод, без чётности, 8 бит данных, 1 стоповый бит";

// The parts follow a fixed order, not the order of the Target: "allow" is written before "bind" in
// AllowAndBind, yet the bind address is described first. Addresses come out in normal form, so
// FD00::1 reads fd00::1. A gateway reports its 1000 ms answer timeout even when the Target sets
// none. An option that clashes with the gateway drops the whole line description and names the
// pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLineTextTest,
    ::testing::Values(
        TextCase{"NoOptionsAsBefore", "COM3", kCom3 + "."},
        TextCase{"AllowAndBind", "COM3,allow=10.1.2.0/24+FD00::1,bind=127.0.0.3",
                 kCom3 + ", приём только на адресе 127.0.0.3, подключения только с 10.1.2.0/24, fd00::1."},
        TextCase{"DualStack", "COM3,bind=[::]", kCom3 + ", приём на всех адресах IPv6 и IPv4."},
        TextCase{"EveryIpv4Address", "COM3,bind=0.0.0.0", kCom3 + ", приём на всех адресах IPv4."},
        TextCase{"ClientRules", "COM3,maxclients=1,idle=30",
                 kCom3 + ", не больше 1 клиента сразу, клиент, молчащий 30 с, отключается."},
        TextCase{"ManyClients", "COM3,maxclients=5", kCom3 + ", не больше 5 клиентов сразу."},
        TextCase{"Exclusive", "COM3,exclusive", kCom3 + ", один клиент: новый отключает прежнего."},
        TextCase{"ReadOnlyGateway", "COM3,modbus-tcp,readonly",
                 kCom3 + ", шлюз Modbus TCP, ожидание ответа 1000 мс, только чтение: запись запрещена."},
        TextCase{"Writers", "COM3,modbus-rtu,writers=10.1.2.7+10.1.3.0/24",
                 kCom3 + ", шлюз Modbus RTU, ожидание ответа 1000 мс, запись только с 10.1.2.7, 10.1.3.0/24."},
        TextCase{"RetriesAndQuarantine", "COM3,modbus-rtu,retries=2,quarantine=3",
                 kCom3 + ", шлюз Modbus RTU, ожидание ответа 1000 мс, повтор чтения до 2 раз, "
                         "карантин после 3 тайм-аутов подряд."},
        TextCase{"ClientRuleOnAGateway", "COM3,modbus-tcp,exclusive",
                 "СОМ-порт «COM3»: настройки линии не разобраны: несовместимые параметры «modbus-tcp,exclusive»."}),
    [](const auto& info) { return info.param.name; });

class TcpTargetTextTest : public ::testing::TestWithParam<TextCase> {};

// A Target without options gives an empty string, even when the port is not a number, so that case
// adds no message here.
TEST_P(TcpTargetTextTest, DescribesBothSidesOptions) {
  EXPECT_EQ(operator_texts::TcpTargetLine(GetParam().target), GetParam().text);
}

// Options prefixed with "server-" describe the server port and the others the incoming port; a
// side without options is left out, and two sides are joined by a semicolon. The port is quoted as
// typed: $138A is hexadecimal for 5002 but is not converted in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpTargetTextTest,
    ::testing::Values(
        TextCase{"PortAloneSaysNothing", "5002", ""},
        TextCase{"NotANumberAloneSaysNothingNew", "x", ""},
        TextCase{"DeviceSide", "5002,allow=10.1.2.0/24",
                 "Порт ТСР «5002»: входящий порт — подключения только с 10.1.2.0/24."},
        TextCase{"BothSides", "5002,exclusive,server-bind=[::1],server-maxclients=2",
                 "Порт ТСР «5002»: входящий порт — один клиент: новый отключает прежнего; порт ТСР — приём только "
                 "на адресе ::1, не больше 2 клиентов сразу."},
        TextCase{"ServerSideOnly", "$138A,server-idle=60",
                 "Порт ТСР «$138A»: порт ТСР — клиент, молчащий 60 с, отключается."},
        TextCase{"Refused", "5002,readonly",
                 "Порт ТСР «5002»: параметры не разобраны: параметр «readonly» действует только с modbus-rtu или "
                 "modbus-tcp."}),
    [](const auto& info) { return info.param.name; });

}  // namespace

}  // namespace ostrel::test
