// The editing controller, driven as a window drives it, with a window and an
// operator of its own that write down what they are told.
#include "controller_fixture.h"

#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

TEST_F(ControllerTest, StartWritesTheHeadersLoadsTheTableAndMakesTheFirstCellCurrent) {
  Open("4001;0;1;COM3;boiler;\r\n");
  EXPECT_EQ(Cell(1, 0), "Входящий порт");
  EXPECT_EQ(Cell(5, 0), "Комментарий");
  EXPECT_EQ(Cell(5, 1), "boiler");
  EXPECT_EQ(view_.current, (CellPos{1, 1}));
  EXPECT_FALSE(view_.picker);
  EXPECT_TRUE(operator_.failures.empty());
  EXPECT_FALSE(controller_.Document().Modified());
}

TEST_F(ControllerTest, ATableThatCannotBeReadIsReportedWithItsPathAndReason) {
  std::filesystem::create_directory(Table());
  Open("");
  ASSERT_EQ(operator_.failures.size(), 1u);
  EXPECT_TRUE(Contains(operator_.failures[0], Table().string())) << operator_.failures[0];
  EXPECT_TRUE(Contains(operator_.failures[0], std::make_error_code(std::errc::is_a_directory).message()));
  EXPECT_EQ(controller_.Document().RowCount(), 20);
}

// An unreadable table stays as it is unless the operator, told again why it
// was not shown, agrees to replace it. The folder stands for a file this
// process could not read; it is a file again by the time Save is pressed.
class UnreadTableTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnreadTableTest, SaveAsksBeforeReplacingIt) {
  const bool agree = GetParam();
  std::filesystem::create_directory(Table());
  Open("");
  std::filesystem::remove(Table());
  const std::string unread = NumberedLines(25);
  WriteFile(Table(), unread);
  operator_.answer = agree;

  EXPECT_EQ(controller_.SavePressed(), agree);
  ASSERT_EQ(operator_.questions.size(), 1u);
  EXPECT_TRUE(Contains(operator_.questions[0], Table().string())) << operator_.questions[0];
  EXPECT_TRUE(Contains(operator_.questions[0], std::make_error_code(std::errc::is_a_directory).message()));
  EXPECT_EQ(std::filesystem::exists(Table()), !agree);
  if (!agree) {
    EXPECT_EQ(ReadFile(Table()), unread);
    EXPECT_EQ(view_.status, "Сохранение отменено, файл не изменён.");
    return;
  }
  // Once replaced, the table is the window's own: the next save just saves.
  controller_.Document().SetCell(1, 1, "4001");
  controller_.Document().SetCell(4, 1, "5001");
  EXPECT_TRUE(controller_.SavePressed());
  EXPECT_EQ(operator_.questions.size(), 1u);
  EXPECT_EQ(ReadFile(Table()), "4001;;2;5001;;\r\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, UnreadTableTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

TEST_F(ControllerTest, SavingNoEntryWhereTheFileHadSomeAsksFirst) {
  Open(NumberedLines(3));
  for (int i = 0; i < 3; ++i) controller_.DeleteRowPressed();
  EXPECT_FALSE(controller_.SavePressed());
  ASSERT_EQ(operator_.questions.size(), 1u);
  EXPECT_TRUE(Contains(operator_.questions[0], "(3)")) << operator_.questions[0];
  EXPECT_EQ(ReadFile(Table()), NumberedLines(3));

  operator_.answer = true;
  EXPECT_TRUE(controller_.SavePressed());
  EXPECT_FALSE(std::filesystem::exists(Table()));
  EXPECT_EQ(view_.status, "Таблица соединений сохранена: записей нет, файл удалён.");
}

TEST_F(ControllerTest, SavingNoEntryWithoutAFileAsksNothing) {
  Open("");
  EXPECT_TRUE(controller_.SavePressed());
  EXPECT_TRUE(operator_.questions.empty());
  EXPECT_FALSE(std::filesystem::exists(Table()));
}

struct GuardCase {
  const char* name;
  int column;
  std::string before;
  std::string typed;  // the editor's whole text after the keystroke
  std::string kept;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public ControllerTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTest, ARefusedKeystrokeLeavesTheTextAsItWas) {
  const auto& edit = GetParam();
  Open("");
  controller_.Document().SetCell(edit.column, 1, edit.before);
  EXPECT_EQ(Edit(edit.column, 1, edit.typed), edit.kept);
  EXPECT_EQ(Cell(edit.column, 1), edit.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Keystrokes, GuardTest,
    ::testing::Values(GuardCase{"LetterOverASelectedNumber", 1, "4002", "a", "4002"},
                      GuardCase{"LetterAfterAMinus", 1, "-5", "-a5", "-5"},
                      GuardCase{"LetterInTheMiddle", 1, "12", "1a2", "12"},
                      GuardCase{"LetterAfterDigits", 1, "12", "12a", "12"},
                      GuardCase{"Digit", 1, "12", "123", "123"},
                      GuardCase{"MinusBeforeADigit", 1, "5", "-5", "-5"},
                      GuardCase{"LoneMinus", 1, "", "-", ""},
                      GuardCase{"EmptiedCell", 1, "4002", "", ""},
                      GuardCase{"BackspaceInALoadedNonNumber", 1, "abc", "ab", "ab"},
                      GuardCase{"TimeoutColumnToo", 2, "3", "3x", "3"},
                      GuardCase{"TargetColumnTakesLetters", 4, "COM", "COM3", "COM3"},
                      GuardCase{"CommentColumnTakesLetters", 5, "12", "12a", "12a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AGuardedKeystrokeSaysWhyInTheStatusBar) {
  Open("");
  Select(1, 1);
  controller_.EditStarted({1, 1});
  EXPECT_FALSE(controller_.EditTextAcceptable("", "a"));
  EXPECT_EQ(view_.status, "В этом столбце допускается только целое число.");
  EXPECT_TRUE(controller_.EditTextAcceptable("", "4"));
}

struct RefusalCase {
  const char* name;
  std::string typed;
  std::string status;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ControllerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SeparatorsAndLineBreaksAreRefusedInCellsAndPickers) {
  Open("4001;0;1;COM3;boiler;\r\n");
  EXPECT_EQ(Edit(5, 1, GetParam().typed), "boiler");
  EXPECT_EQ(view_.status, GetParam().status);
  view_.status.clear();
  controller_.EditFinished();

  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_FALSE(controller_.PickerTextAcceptable(GetParam().typed));
  EXPECT_EQ(view_.status, GetParam().status);
  controller_.PickerTextEdited(GetParam().typed);
  controller_.PickerEnterPressed();
  EXPECT_EQ(Cell(4, 1), "COM3");
}

INSTANTIATE_TEST_SUITE_P(
    Characters, RefusalTest,
    ::testing::Values(RefusalCase{"Semicolon", "boiler;2", "Знак «;» в поле недопустим: он отделяет поля друг от друга."},
                      RefusalCase{"PastedLineBreak", "boiler\r\nroom",
                                  "Перевод строки в поле недопустим: одна строка таблицы — одна запись."},
                      RefusalCase{"Nul", std::string("boiler\0", 7),
                                  "Нулевой знак в поле недопустим: на нём чтение таблицы останавливается."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ATabIsText) {
  Open("");
  EXPECT_EQ(Edit(5, 1, "a\tb"), "a\tb");
}

TEST_F(ControllerTest, EscapeInTheCellEditorRestoresTheTextBeforeTheEdit) {
  Open("4001;0;1;COM3;boiler;\r\n");
  Select(5, 1);
  controller_.EditStarted({5, 1});
  controller_.EditTextChanged("boiler ");
  controller_.EditTextChanged("boiler r");
  EXPECT_EQ(Cell(5, 1), "boiler r");
  EXPECT_EQ(controller_.EditCancelled(), "boiler");
  EXPECT_EQ(Cell(5, 1), "boiler");
  EXPECT_FALSE(controller_.Document().Modified());
  EXPECT_TRUE(controller_.CloseRequested());
  EXPECT_EQ(operator_.close_questions, 0);
}

TEST_F(ControllerTest, EscapeKeepsEarlierEditsMarkedUnsaved) {
  Open("4001;0;1;COM3;boiler;\r\n");
  Edit(1, 1, "4002");
  controller_.EditFinished();
  Edit(5, 1, "boiler room");
  controller_.EditCancelled();
  EXPECT_TRUE(controller_.Document().Modified());
}

TEST_F(ControllerTest, SelectingAKindCellOpensTheKindPickerOverIt) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(3, 2);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->kind, PickerKind::kKind);
  EXPECT_EQ(view_.picker->cell, (CellPos{3, 2}));
  EXPECT_EQ(view_.picker->text, kTcp);
  EXPECT_EQ(view_.picker->items, (Cells{kSerial, kTcp}));
}

struct PortPickerCase {
  const char* name;
  std::string kind;
  bool picker;
};
void PrintTo(const PortPickerCase& c, std::ostream* os) { *os << c.name; }

class PortPickerTest : public ControllerTest, public ::testing::WithParamInterface<PortPickerCase> {};

TEST_P(PortPickerTest, OpensOnlyForSerialRows) {
  Open("");
  controller_.Document().SetCell(3, 2, GetParam().kind);
  controller_.Document().SetCell(4, 2, "COM7");
  Select(4, 2);
  ASSERT_EQ(view_.picker.has_value(), GetParam().picker);
  if (!GetParam().picker) return;
  EXPECT_EQ(view_.picker->kind, PickerKind::kPort);
  EXPECT_EQ(view_.picker->text, "COM7");
  ASSERT_EQ(view_.picker->items.size(), 39u);
  EXPECT_EQ(view_.picker->items.front(), "/dev/ttyUSB0");
  EXPECT_EQ(view_.picker->items[1], "COM1");
  EXPECT_EQ(view_.picker->items.back(), "COM38");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PortPickerTest,
                         ::testing::Values(PortPickerCase{"Serial", kSerial, true},
                                           PortPickerCase{"Tcp", kTcp, false},
                                           PortPickerCase{"Empty", "", false},
                                           PortPickerCase{"LatinC", "COM-порт", false},
                                           PortPickerCase{"LowerCase", "сом-порт", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ThePortListIsAskedForEachTimeThePickerOpens) {
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  controller_.PickerEscapePressed();
  devices_ = {"/dev/ttyACM0", "/dev/ttyS0"};
  Select(5, 1);
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->items[0], "/dev/ttyACM0");
  EXPECT_EQ(view_.picker->items[2], "COM1");
}

TEST_F(ControllerTest, APortPresentIsListedOnceAmongThePresentOnes) {
  devices_ = {"COM1", "com3", "COM40"};
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  Cells expected{"COM1", "com3", "COM40", "COM2"};
  for (int n = 4; n <= 38; ++n) expected.push_back("COM" + std::to_string(n));
  EXPECT_EQ(view_.picker->items, expected);
}

TEST_F(ControllerTest, ThePortListLeavesOutNamesATargetCannotHold) {
  devices_ = {"/dev/serial/by-id/usb-a,b", "/dev/ttyUSB0", "/dev/x;y"};
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->items.size(), 39u);
  EXPECT_EQ(view_.picker->items.front(), "/dev/ttyUSB0");
}

struct PortChoiceCase {
  const char* name;
  std::string before;
  std::size_t item;  // 0 is /dev/ttyUSB0, n the name COMn
  std::string after;
};
void PrintTo(const PortChoiceCase& c, std::ostream* os) { *os << c.name; }

class PortChoiceTest : public ControllerTest, public ::testing::WithParamInterface<PortChoiceCase> {};

TEST_P(PortChoiceTest, AnotherPortKeepsWhatFollowsTheName) {
  Open("4001;0;1;" + GetParam().before + ";a;\r\n");
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->text, GetParam().before);
  controller_.PickerItemChosen(GetParam().item);
  EXPECT_EQ(Cell(4, 1), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PortChoiceTest,
    ::testing::Values(PortChoiceCase{"PlainName", "COM3", 4, "COM4"},
                      PortChoiceCase{"Settings", "COM3,19200E81", 4, "COM4,19200E81"},
                      PortChoiceCase{"SettingsAndOptions", "COM3,9600N82,rtscts,dtr=on", 0,
                                     "/dev/ttyUSB0,9600N82,rtscts,dtr=on"},
                      // Kept as they stand, even when they do not parse.
                      PortChoiceCase{"UnparsableSettings", "COM3,19200X, x", 1, "COM1,19200X, x"},
                      PortChoiceCase{"BlanksBeforeTheComma", "COM3  ,9600", 2, "COM2,9600"}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed text is the operator's whole Target.
TEST_F(ControllerTest, TypedTextInThePortPickerIsTakenAsItStands) {
  Open("4001;0;1;COM3,19200E81;a;\r\n");
  Select(4, 1);
  controller_.PickerTextEdited("COM5,9600");
  controller_.PickerEnterPressed();
  EXPECT_EQ(Cell(4, 1), "COM5,9600");
}

// The settings picker's item that begins with words, marked or not.
std::size_t LineItem(const PickerContent& picker, const std::string& words) {
  for (std::size_t i = 0; i < picker.line_items.size(); ++i) {
    std::string item = picker.line_items[i];
    if (item.starts_with("• ")) item.erase(0, std::string("• ").size());
    if (item.starts_with(words)) return i;
  }
  ADD_FAILURE() << "no item " << words;
  return picker.line_items.size();
}

// A click opens the list as well; the keyboard leaves it closed, and a
// settings choice opens the settings list again for the next.
TEST_F(ControllerTest, AClickOpensThePickersListAndAChoiceTheSettingsList) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(3, 2);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->open_list, OpenList::kNone);
  controller_.CellClicked({3, 2});
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->open_list, OpenList::kItems);
  EXPECT_EQ(view_.picker->cell, (CellPos{3, 2}));
  controller_.PickerArrowPressed(KeyMove::kUp);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->open_list, OpenList::kNone);

  // A click on another cell: current, with its picker's list open.
  controller_.PickerEscapePressed();
  controller_.CurrentCellChanged({4, 1});
  controller_.CellClicked({4, 1});
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->kind, PickerKind::kPort);
  EXPECT_EQ(view_.picker->open_list, OpenList::kItems);
  controller_.LineItemChosen(LineItem(*view_.picker, "19200"));
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->open_list, OpenList::kLine);
  EXPECT_EQ(Cell(4, 1), "COM3,19200N81");

  // After Escape closed it, a click on the cell opens it again, list and all.
  controller_.PickerEscapePressed();
  EXPECT_FALSE(view_.picker);
  controller_.CellClicked({4, 1});
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->open_list, OpenList::kItems);
  // A cell without a picker opens none.
  controller_.CellClicked({5, 1});
  EXPECT_FALSE(view_.picker);
  EXPECT_EQ(view_.current, (CellPos{5, 1}));
}

TEST_F(ControllerTest, TheSettingsPickerOpensBesideThePortPickerOnly) {
  Open("4001;0;1;COM3,19200E81;a;\r\n");
  Select(3, 1);
  ASSERT_TRUE(view_.picker);
  EXPECT_TRUE(view_.picker->line_items.empty());
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  ASSERT_EQ(view_.picker->line_items.size(), 20u);
  EXPECT_EQ(view_.picker->line_items[LineItem(*view_.picker, "19200 бод")], "• 19200 бод");
  EXPECT_EQ(view_.picker->line_items[LineItem(*view_.picker, "8E1")].substr(0, 7), "• 8E1");
}

TEST_F(ControllerTest, AChosenSettingIsWrittenAndThePickersStayForTheNext) {
  Open("4001;0;1;COM3,19200N81,rtscts;a;\r\n4002;0;2;5002;b;\r\n");
  Select(4, 1);
  controller_.LineItemChosen(LineItem(*view_.picker, "8E1"));
  EXPECT_EQ(Cell(4, 1), "COM3,19200E81,rtscts");
  EXPECT_TRUE(controller_.Document().Modified());
  EXPECT_EQ(view_.status, "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, "
                          "аппаратное управление потоком (RTS/CTS).");
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->kind, PickerKind::kPort);
  EXPECT_EQ(view_.picker->text, "COM3,19200E81,rtscts");
  EXPECT_EQ(view_.picker->line_items[LineItem(*view_.picker, "8E1")].substr(0, 7), "• 8E1");

  controller_.LineItemChosen(LineItem(*view_.picker, "rtscts"));
  controller_.LineItemChosen(LineItem(*view_.picker, "115200"));
  EXPECT_EQ(Cell(4, 1), "COM3,115200E81");
  // Leaving without typing writes nothing more.
  controller_.PickerFocusLost();
  EXPECT_FALSE(view_.picker);
  EXPECT_EQ(Cell(4, 1), "COM3,115200E81");
  controller_.SavePressed();
  EXPECT_EQ(ReadFile(Table()), "4001;0;1;COM3,115200E81;a;\r\n4002;0;2;5002;b;\r\n");
}

// A new row made a Modbus gateway by the lists alone, its port typed.
TEST_F(ControllerTest, AGatewayEntryIsMadeWithThePickers) {
  Open("");
  EXPECT_EQ(Edit(1, 1, "502"), "502");
  controller_.EditFinished();
  Select(3, 1);
  controller_.PickerItemChosen(0);
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  controller_.PickerItemChosen(3);
  EXPECT_EQ(Cell(4, 1), "COM3");
  controller_.CellClicked({4, 1});
  for (const char* item :
       {"19200", "8E1", "modbus-tcp", "timeout=500", "guard=50", "retries=2", "quarantine=3", "broadcast"}) {
    ASSERT_TRUE(view_.picker) << item;
    controller_.LineItemChosen(LineItem(*view_.picker, item));
  }
  EXPECT_EQ(Cell(4, 1), "COM3,19200E81,modbus-tcp,timeout=500,broadcast,guard=50,retries=2,quarantine=3");
  EXPECT_EQ(view_.status, "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, шлюз Modbus TCP, "
                          "ожидание ответа 500 мс, пауза после ответа 50 мс, повтор чтения до 2 раз, карантин после "
                          "3 тайм-аутов подряд, широковещательная запись.");
  ASSERT_TRUE(controller_.SavePressed());
  EXPECT_EQ(ReadFile(Table()),
            "502;;1;COM3,19200E81,modbus-tcp,timeout=500,broadcast,guard=50,retries=2,quarantine=3;;\r\n");
}

// The picker offers readonly to a gateway and leaves what it does not offer
// as the operator wrote it, through to the file.
TEST_F(ControllerTest, AGatewayIsMadeReadOnlyAndItsOtherOptionsStayAsWritten) {
  Open("502;0;1;COM3,19200E81,ALLOW=10.1.2.0/24+FD00::0001,modbus-tcp,Bind=[::];a;\r\n");
  Select(4, 1);
  ASSERT_TRUE(view_.picker);
  controller_.LineItemChosen(LineItem(*view_.picker, "readonly"));
  EXPECT_EQ(Cell(4, 1), "COM3,19200E81,modbus-tcp,readonly,ALLOW=10.1.2.0/24+FD00::0001,Bind=[::]");
  EXPECT_EQ(view_.status, "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, шлюз Modbus TCP, "
                          "ожидание ответа 1000 мс, только чтение: запись запрещена, приём на всех адресах IPv6 и "
                          "IPv4, подключения только с 10.1.2.0/24, fd00::1.");
  controller_.PickerFocusLost();
  ASSERT_TRUE(controller_.SavePressed());
  EXPECT_EQ(ReadFile(Table()), "502;0;1;COM3,19200E81,modbus-tcp,readonly,ALLOW=10.1.2.0/24+FD00::0001,Bind=[::];a;\r\n");
}

TEST_F(ControllerTest, ATcpTargetsOptionsAreDescribedAndAPortAloneIsNot) {
  Open("4001;0;2;5002,allow=127.0.0.1,server-exclusive;a;\r\n4002;0;2;5003;b;\r\n");
  Select(4, 1);
  EXPECT_EQ(view_.status, "Порт ТСР «5002»: входящий порт — подключения только с 127.0.0.1; порт ТСР — один клиент: "
                          "новый отключает прежнего.");
  Select(4, 2);
  EXPECT_EQ(view_.status, "");
}

TEST_F(ControllerTest, TheSettingsPickerWorksOnTheTextTypedBesideIt) {
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  controller_.PickerTextEdited("/dev/ttyUSB7  ");
  controller_.LineItemChosen(LineItem(*view_.picker, "8N2"));
  EXPECT_EQ(Cell(4, 1), "/dev/ttyUSB7  ,9600N82");
}

TEST_F(ControllerTest, SettingsThatDoNotParseAreLeftForTheOperatorToMend) {
  Open("4001;0;1;COM3,19200,turbo;a;\r\n");
  Select(4, 1);
  controller_.LineItemChosen(LineItem(*view_.picker, "9600"));
  EXPECT_EQ(Cell(4, 1), "COM3,19200,turbo");
  EXPECT_FALSE(controller_.Document().Modified());
  EXPECT_EQ(view_.status,
            "Настройки линии в «COM3,19200,turbo» не разобраны: неизвестный параметр «turbo». "
            "Выбор из списка их не заменит: исправьте текст в поле порта.");
  ASSERT_TRUE(view_.picker) << "the pickers stay open for the text to be mended";
  controller_.PickerTextEdited("COM3,19200");
  controller_.LineItemChosen(LineItem(*view_.picker, "8E1"));
  EXPECT_EQ(Cell(4, 1), "COM3,19200E81");

  controller_.PickerTextEdited("");
  controller_.LineItemChosen(LineItem(*view_.picker, "9600"));
  EXPECT_EQ(view_.status, "Сначала укажите порт: настройки линии пишутся после его имени.");
  EXPECT_EQ(Cell(4, 1), "COM3,19200E81");
}

TEST_F(ControllerTest, ASettingsItemWithoutThePortPickerDoesNothing) {
  Open("4001;0;1;COM3;a;\r\n");
  Select(3, 1);
  controller_.LineItemChosen(0);
  EXPECT_EQ(Cell(3, 1), kSerial);
  controller_.PickerEscapePressed();
  controller_.LineItemChosen(0);
  EXPECT_EQ(Cell(4, 1), "COM3");
  EXPECT_FALSE(controller_.Document().Modified());
}

struct LineStatusCase {
  const char* name;
  std::string target;
  std::string status;
};
void PrintTo(const LineStatusCase& c, std::ostream* os) { *os << c.name; }

class LineStatusTest : public ControllerTest, public ::testing::WithParamInterface<LineStatusCase> {};

TEST_P(LineStatusTest, TheStatusBarSaysWhatLineTheTargetNames) {
  Open("4001;0;1;" + GetParam().target + ";a;\r\n4002;0;2;5002;b;\r\n");
  Select(4, 1);
  EXPECT_EQ(view_.status, GetParam().status);
  // Said of this cell only.
  Select(5, 1);
  EXPECT_EQ(view_.status, "");
  Select(4, 2);
  EXPECT_EQ(view_.status, "");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LineStatusTest,
    ::testing::Values(
        LineStatusCase{"PlainName", "COM3",
                       "СОМ-порт «COM3»: 9600 бод, без чётности, 8 бит данных, 1 стоповый бит."},
        LineStatusCase{"ModbusDefault", "COM3,19200E81",
                       "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит."},
        LineStatusCase{"OddSevenTwoStop", "ttyUSB0,1200O72",
                       "СОМ-порт «ttyUSB0»: 1200 бод, нечётность, 7 бит данных, 2 стоповых бита."},
        LineStatusCase{"FiveBitsOneAndAHalf", "COM1,110N52",
                       "СОМ-порт «COM1»: 110 бод, без чётности, 5 бит данных, 1,5 стоповых бита."},
        LineStatusCase{"Options", "COM2,38400M81,xonxoff,dtr=on,rs485=2:3",
                       "СОМ-порт «COM2»: 38400 бод, бит чётности всегда 1 (mark), 8 бит данных, 1 стоповый бит, "
                       "программное управление потоком (XON/XOFF), DTR включён, RS-485 (задержка до передачи 2 мс, "
                       "после 3 мс)."},
        LineStatusCase{"HardwareFlow", "COM2,9600S81,rtscts",
                       "СОМ-порт «COM2»: 9600 бод, бит чётности всегда 0 (space), 8 бит данных, 1 стоповый бит, "
                       "аппаратное управление потоком (RTS/CTS)."},
        LineStatusCase{"RtuGatewayWithItsDefaults", "COM3,19200E81,modbus-rtu",
                       "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, шлюз Modbus RTU, "
                       "ожидание ответа 1000 мс."},
        LineStatusCase{"TcpGatewayWithItsOptions", "COM3,9600,modbus-tcp,timeout=300,broadcast,silence=40,guard=50",
                       "СОМ-порт «COM3»: 9600 бод, без чётности, 8 бит данных, 1 стоповый бит, шлюз Modbus TCP, "
                       "ожидание ответа 300 мс, пауза после ответа 50 мс, широковещательная запись, конец ответа по "
                       "тишине 40 мс."},
        LineStatusCase{"Unparsable", "COM3,19200,turbo",
                       "СОМ-порт «COM3»: настройки линии не разобраны: неизвестный параметр «turbo»."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ThePortPickersChoiceIsDescribedAtOnce) {
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  controller_.PickerTextEdited("COM3,19200E");
  controller_.PickerEnterPressed();
  EXPECT_EQ(view_.status, "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит.");
}

// ↑ and ↓ on a closed picker go to the row above or below and write nothing.
struct ArrowCase {
  const char* name;
  int column;
  KeyMove key;
  int from_row;
  int to_row;
};
void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.name; }

class PickerArrowTest : public ControllerTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(PickerArrowTest, MovesWithoutChangingAnyKind) {
  const auto& arrow = GetParam();
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n4003;0;1;COM5;c;\r\n4004;0;1;COM6;d;\r\n");
  Select(arrow.column, arrow.from_row);
  ASSERT_TRUE(view_.picker);
  controller_.PickerArrowPressed(arrow.key);
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->cell, (CellPos{arrow.column, arrow.to_row}));
  EXPECT_EQ(view_.current, (CellPos{arrow.column, arrow.to_row}));
  EXPECT_EQ(Cell(3, 1), kSerial);
  EXPECT_EQ(Cell(3, 2), kTcp);
  EXPECT_EQ(Cell(3, 3), kSerial);
  EXPECT_EQ(Cell(4, 3), "COM5");
  EXPECT_EQ(Cell(4, 4), "COM6");
  EXPECT_FALSE(controller_.Document().Modified());
}

INSTANTIATE_TEST_SUITE_P(Keys, PickerArrowTest,
                         ::testing::Values(ArrowCase{"KindDown", 3, KeyMove::kDown, 1, 2},
                                           ArrowCase{"KindUp", 3, KeyMove::kUp, 3, 2},
                                           ArrowCase{"KindUpOnTheFirstRowStays", 3, KeyMove::kUp, 1, 1},
                                           ArrowCase{"PortUp", 4, KeyMove::kUp, 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, APortPickerMovedOntoATcpRowCloses) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(4, 1);
  controller_.PickerArrowPressed(KeyMove::kDown);
  EXPECT_FALSE(view_.picker);
  EXPECT_EQ(view_.current, (CellPos{4, 2}));
}

TEST_F(ControllerTest, OnlyAnExplicitChoiceWritesThePickersCell) {
  Open("4001;0;7;5001;a;\r\n");
  Select(3, 1);
  controller_.PickerFocusLost();
  EXPECT_EQ(Cell(3, 1), "") << "leaving without a change writes nothing";
  EXPECT_FALSE(controller_.Document().Modified());

  controller_.CellClicked({3, 1});
  controller_.PickerItemChosen(0);
  EXPECT_EQ(Cell(3, 1), kSerial);
  EXPECT_FALSE(view_.picker);

  controller_.CellClicked({3, 1});
  controller_.PickerTextEdited("ТСР");
  controller_.PickerEnterPressed();
  EXPECT_EQ(Cell(3, 1), "ТСР");

  controller_.CellClicked({3, 1});
  controller_.PickerTextEdited("x");
  controller_.PickerFocusLost();
  EXPECT_EQ(Cell(3, 1), "x") << "leaving after a change writes it";
}

TEST_F(ControllerTest, EscapeClosesThePickerWithoutWriting) {
  Open("4001;0;1;COM3;a;\r\n");
  Select(4, 1);
  controller_.PickerTextEdited("/dev/ttyUSB7");
  controller_.PickerEscapePressed();
  EXPECT_FALSE(view_.picker);
  EXPECT_EQ(Cell(4, 1), "COM3");
  controller_.PickerFocusLost();
  EXPECT_EQ(Cell(4, 1), "COM3");
}

TEST_F(ControllerTest, APickerWhoseCellMovesClosesWithoutWriting) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(3, 1);
  controller_.GridGeometryChanged();
  EXPECT_FALSE(view_.picker);
  controller_.PickerItemChosen(1);
  controller_.PickerEnterPressed();
  EXPECT_EQ(Cell(3, 1), kSerial);
  EXPECT_EQ(Cell(3, 2), kTcp);

  controller_.CellClicked({3, 1});
  ASSERT_TRUE(view_.picker);
  controller_.RowDragged(1, 2);
  EXPECT_FALSE(view_.picker);
  controller_.PickerItemChosen(1);
  EXPECT_EQ(Cell(3, 2), kSerial);
}

TEST_F(ControllerTest, APickerWritesItsOwnCellEvenWhenAnotherIsCurrent) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(3, 2);
  controller_.PickerItemChosen(0);
  EXPECT_EQ(Cell(3, 2), kSerial);
  EXPECT_EQ(Cell(3, 1), kSerial);
}

TEST_F(ControllerTest, DeletePressedTwiceOnRowTwoOfFiveRemovesRowsTwoAndThree) {
  Open(NumberedLines(5));
  Select(5, 2);
  controller_.DeleteRowPressed();
  EXPECT_EQ(view_.current, (CellPos{5, 2}));
  controller_.DeleteRowPressed();
  EXPECT_EQ(view_.current, (CellPos{5, 2}));
  Cells ports;
  for (int r = 1; r <= 4; ++r) ports.push_back(Cell(1, r));
  EXPECT_EQ(ports, (Cells{"1", "4", "5", ""}));
  EXPECT_EQ(controller_.Document().RowCount(), 18);
  EXPECT_EQ(ReadFile(Table()), NumberedLines(5)) << "deleting writes nothing";
}

TEST_F(ControllerTest, DeletingTheLastRowMakesTheNewLastRowCurrentAndTheOnlyRowNone) {
  Open("");
  controller_.Document().SetRowCount(3);
  Select(1, 2);
  controller_.DeleteRowPressed();
  EXPECT_EQ(view_.current, (CellPos{1, 1}));
  controller_.DeleteRowPressed();
  EXPECT_EQ(view_.current, std::nullopt);
  EXPECT_EQ(controller_.Document().RowCount(), 1);
  controller_.DeleteRowPressed();
  EXPECT_EQ(controller_.Document().RowCount(), 1);
}

TEST_F(ControllerTest, DeletingUnderAnOpenKindPickerReopensItOnTheRowThatMovedUp) {
  Open("4001;0;1;COM3;a;\r\n4002;0;2;5002;b;\r\n");
  Select(3, 1);
  controller_.DeleteRowPressed();
  ASSERT_TRUE(view_.picker);
  EXPECT_EQ(view_.picker->cell, (CellPos{3, 1}));
  EXPECT_EQ(view_.picker->text, kTcp);
  EXPECT_EQ(Cell(3, 1), kTcp);
}

TEST_F(ControllerTest, AddingARowAfterLoadingThirtyLinesGivesThirtyTwoRows) {
  Open(NumberedLines(30));
  controller_.AddRowPressed();
  EXPECT_EQ(controller_.Document().RowCount(), 32);
}

struct MoveCase {
  const char* name;
  CellPos from;
  KeyMove key;
  CellPos to;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class KeyboardMoveTest : public ControllerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(KeyboardMoveTest, PassesOverTheNarrowTimeoutColumn) {
  Open(NumberedLines(3));
  view_.illegible = {2};
  EXPECT_EQ(controller_.KeyboardTarget(GetParam().from, GetParam().key), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMoveTest,
    ::testing::Values(MoveCase{"RightFromThePort", {1, 1}, KeyMove::kRight, {3, 1}},
                      MoveCase{"LeftFromTheKind", {3, 1}, KeyMove::kLeft, {1, 1}},
                      MoveCase{"LeftFromThePortStays", {1, 1}, KeyMove::kLeft, {1, 1}},
                      MoveCase{"RightFromTheCommentStays", {5, 1}, KeyMove::kRight, {5, 1}},
                      MoveCase{"TabFromThePort", {1, 1}, KeyMove::kNext, {3, 1}},
                      MoveCase{"TabFromTheCommentWraps", {5, 1}, KeyMove::kNext, {1, 2}},
                      MoveCase{"TabOnTheLastCellStays", {5, 19}, KeyMove::kNext, {5, 19}},
                      MoveCase{"BacktabFromTheKind", {3, 2}, KeyMove::kPrevious, {1, 2}},
                      MoveCase{"BacktabFromThePortWraps", {1, 2}, KeyMove::kPrevious, {5, 1}},
                      MoveCase{"Down", {2, 1}, KeyMove::kDown, {2, 2}},
                      MoveCase{"UpOnTheFirstRowStays", {3, 1}, KeyMove::kUp, {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AWideTimeoutColumnIsReachedByKeys) {
  Open("");
  EXPECT_EQ(controller_.KeyboardTarget({1, 1}, KeyMove::kRight), (CellPos{2, 1}));
}

TEST_F(ControllerTest, ASaveSaysWhatItWroteAndWhatItSkipped) {
  Open("");
  GridDocument& document = controller_.Document();
  for (const auto& [row, port, target] : {std::tuple{1, "4001", "5001"}, {2, "4002", ""}, {3, "4003", "5003"},
                                          {5, "", "5005"}}) {
    document.SetCell(1, row, port);
    document.SetCell(3, row, kTcp);
    document.SetCell(4, row, target);
  }
  EXPECT_TRUE(controller_.SavePressed());
  EXPECT_EQ(view_.status,
            "Таблица соединений сохранена, записей: 2. Не сохранены строки без входящего порта или цели: 2, 5.");
  EXPECT_TRUE(operator_.warnings.empty()) << "no warning, no box";
  EXPECT_FALSE(document.Modified());
}

TEST_F(ControllerTest, WarningsFollowTheSummaryAndDoNotStopTheSave) {
  Open("");
  GridDocument& document = controller_.Document();
  document.SetCell(1, 1, "4001");
  document.SetCell(3, 1, kTcp);
  document.SetCell(4, 1, "COM3");
  document.SetCell(1, 2, "4001");
  document.SetCell(3, 2, kSerial);
  document.SetCell(4, 2, "COM4");
  EXPECT_TRUE(controller_.SavePressed());
  EXPECT_TRUE(operator_.questions.empty());
  EXPECT_EQ(ReadFile(Table()), "4001;;2;COM3;;\r\n4001;;1;COM4;;\r\n");
  EXPECT_EQ(view_.status,
            "Таблица соединений сохранена, записей: 2. Внимание: "
            "Строка 1: порт ТСР «COM3» не число; служба этот порт не откроет. "
            "Входящий порт 4001 указан в нескольких строках: 1, 2.");
  // The status bar's one line may be cut off: a box lists every warning.
  EXPECT_EQ(operator_.warnings,
            (std::vector<std::string>{"Таблица соединений сохранена, записей: 2.\n\nВнимание:\n"
                                      "• Строка 1: порт ТСР «COM3» не число; служба этот порт не откроет.\n"
                                      "• Входящий порт 4001 указан в нескольких строках: 1, 2."}));
}

TEST_F(ControllerTest, TheWarningsBoxSaysTheSkippedRowsToo) {
  Open("4001;0;2;COM3;;\r\n;;;;only a comment;\r\n");
  EXPECT_TRUE(controller_.SavePressed());
  ASSERT_EQ(operator_.warnings.size(), 1u);
  EXPECT_EQ(operator_.warnings[0], "Таблица соединений сохранена, записей: 1.\n"
                                   "Не сохранены строки без входящего порта или цели: 2.\n\nВнимание:\n"
                                   "• Строка 1: порт ТСР «COM3» не число; служба этот порт не откроет.");
}

TEST_F(ControllerTest, AFailedSaveIsReportedAndKeepsTheEdits) {
  WriteFile(dir_ / "folder", "a file, not a folder");
  EditingController controller({dir_ / "folder" / "cnf_port.cfg", &Windows1251(), {}}, view_, operator_);
  controller.Start();
  controller.Document().SetCell(1, 1, "4001");
  controller.Document().SetCell(4, 1, "5001");
  EXPECT_FALSE(controller.SavePressed());
  ASSERT_EQ(operator_.failures.size(), 1u);
  EXPECT_TRUE(Contains(operator_.failures[0], (dir_ / "folder" / "cnf_port.cfg").string()));
  EXPECT_TRUE(Contains(operator_.failures[0], std::make_error_code(std::errc::not_a_directory).message()));
  EXPECT_EQ(view_.status, "Таблица соединений не сохранена.");
  EXPECT_TRUE(controller.Document().Modified());
}

TEST_F(ControllerTest, TextTheTablesCodePageCannotWriteIsReportedByRowAndColumn) {
  const std::string table = "4001;0;1;COM3;\xCA\xEE\xF2;\r\n";
  Open(table);
  controller_.Document().SetCell(5, 1, "Grüße");
  EXPECT_FALSE(controller_.SavePressed());
  ASSERT_EQ(operator_.failures.size(), 1u);
  EXPECT_TRUE(Contains(operator_.failures[0], "строке 1, столбце 5")) << operator_.failures[0];
  EXPECT_TRUE(Contains(operator_.failures[0], "Windows-1251")) << operator_.failures[0];
  EXPECT_EQ(ReadFile(Table()), table);
}

struct CloseCase {
  const char* name;
  OperatorPrompts::CloseChoice choice;
  bool closes;
  std::string saved;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public ControllerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingWithUnsavedEditsAsks) {
  Open("4001;0;2;5001;old;\r\n");
  Edit(5, 1, "new");
  controller_.EditFinished();
  operator_.close_choice = GetParam().choice;
  EXPECT_EQ(controller_.CloseRequested(), GetParam().closes);
  EXPECT_EQ(operator_.close_questions, 1);
  EXPECT_EQ(ReadFile(Table()), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, CloseTest,
    ::testing::Values(CloseCase{"Save", OperatorPrompts::CloseChoice::kSave, true, "4001;0;2;5001;new;\r\n"},
                      CloseCase{"Discard", OperatorPrompts::CloseChoice::kDiscard, true, "4001;0;2;5001;old;\r\n"},
                      CloseCase{"Cancel", OperatorPrompts::CloseChoice::kCancel, false, "4001;0;2;5001;old;\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ClosingWithoutEditsAsksNothing) {
  Open("4001;0;2;5001;old;\r\n");
  Select(3, 1);
  Select(1, 1);
  EXPECT_TRUE(controller_.CloseRequested());
  EXPECT_EQ(operator_.close_questions, 0);
}

}  // namespace
}  // namespace ostrel::test
