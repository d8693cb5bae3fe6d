// The whole program under faults: the walk-through drives the real window against the demo's
// complex (scripts/demo-complex) on a small network, with the protocol's waits scaled down.
// Each row of the table is a scenario with one fault; the verdicts are checked against the
// simulator's flash, never against what the program says about itself alone.
#include "DemoComplex.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One node with a node device (ФРМ) and two lift units of the short status, each with a newer
// image in the demo's catalogue. A row adds its fault lines after a device's own lines.
struct Network {
    std::string hub, lift1, lift2;  // extra statements for 1:1:1, 1:1:1:1, 1:1:1:2
    // The whole page 1 line of lift 2, written by ScenarioText with a newline added. Its default
    // version 2.1.3 is older than the catalogue's 2.2.0, so lift 2 is updated unless a row
    // replaces the line. NoNewerFirmware, for example, puts 2.2.0 here and expects 811.
    std::string lift2Page1 = "page 1 word=0x0315 version=2.1.3 name=ZT-213";
    // Handed to the walk-through as its --busy argument. Busy(1) and Busy(300) set it.
    int busy = 0;  // the window's busy limit; 0 keeps its default
    std::string complex;  // statements after the devices': the servers' modes ("server disp off\n")
    // Handed to the walk-through as --source. The rows that pick source 1 or 3 and then take that
    // source away expect exit status 3 and no device in devices.txt.
    int source = 2;       // the walk-through's location source: 1 console file, 2 structure, 3 dispatch server
    // The simulator's counters that the fault must have moved, at least to these values: that
    // it did happen.
    std::map<std::string, int> counters;
    // Written after lift 2's lines but before `complex`, so the units and slots it adds belong to
    // the network and not to the servers' modes.
    std::string extra;  // statements after the lift units: more slots of node 1
};

// Builds the simulator's scenario in a fixed order: header, subnet, node device plus n.hub, lift 1
// plus n.lift1, lift 2 plus its page line plus n.lift2, then n.extra and n.complex. Each fragment
// must end in its own newline; lift2Page1 is the only one that gets its newline here. Because the
// order is fixed, a fault line always follows the device it is meant for.
std::string ScenarioText(const Network& n)
{
    std::ostringstream s;
    s << "zelt-scenario 1\n"
         "default-subnet 1\n"
         "subnet 1 Центральный район\n"
         "hub 1 1 1\n"
         "device hubtype=4 x=4 y=7 loaded-version=0.4.9 latency=2\n"
      << n.hub
      << "lift 1 1 1 1 Подъезд 1, лифт 1\n"
         "device format=1 devtype=11 typecode=5 loaded-word=0x0016 loaded-version=2.2.0 loaded-name=ZT-220 latency=2\n"
         "page 1 word=0x0914 version=2.0.9 name=ZT-209\n"
      << n.lift1
      << "lift 1 1 1 2 Подъезд 1, лифт 2\n"
         "device format=1 devtype=11 typecode=5 loaded-word=0x0016 loaded-version=2.2.0 loaded-name=ZT-220 latency=2\n"
      << n.lift2Page1 << "\n"
      << n.lift2 << n.extra << n.complex;
    return s.str();
}

// Names of the images on the firmware server. A verdict that names one is checked by comparing
// flash with the file of that name under the complex's www/upload/firmware/ folder.
constexpr const char* kLiftImage = "zt12-1-5-2.2.0.bin";
constexpr const char* kHubImage = "frm-1-1-0.4.9.bin";
constexpr const char* kClass13Image = "zt13-1-6-3.1.0.bin";

// A device's place in the network. Text() produces the keys that devices.txt and the report use.
struct Address {
    int subnet, node, slot, addr;  // addr -1: the slot's node device
    // A lift gives "1:1:1:2" and a node device gives "1:1:1", with no fourth field when addr is
    // negative.
    std::string Text() const
    {
        std::string t = std::to_string(subnet) + ":" + std::to_string(node) + ":" + std::to_string(slot);
        return addr < 0 ? t : t + ":" + std::to_string(addr);
    }
};
// kHub shares kLift1's slot, but with addr -1, so its text is "1:1:1" and it gets a line of its
// own in devices.txt.
const Address kHub{1, 1, 1, -1}, kLift1{1, 1, 1, 1}, kLift2{1, 1, 1, 2};
// The units that ThreeUnitsShareAnImage adds.
const Address kLift3{1, 1, 1, 3}, kOtherSlotLift{1, 1, 2, 1};
// A monoblock in slot 7 of node 1, judged with its partner in slot 6.
const Address kPartner{1, 1, 6, -1}, kMonoblock{1, 1, 7, -1};

// The run does not list the device: devices.txt has no line of it.
constexpr int kNotListed = 0;

// The result that one row expects for one device. Each result is checked against the simulator's
// flash as well as against devices.txt.
struct Verdict {
    Address device;
    int code;           // 809 updated, 811 not updatable, 821 failed, kNotListed
    // nullptr means no image is expected, so page 1 must still be the active page.
    const char* image;  // what an updated device holds on its active page
};

// What a row changes in the firmware server and the run folder before the run.
struct Setup {
    std::vector<std::string> firmwareCopies, catalogueHashes;  // as DemoComplex::Options has them
    // Appended to Kavrex.cfg; "{closed}" stands for a loopback port where nothing listens.
    std::vector<std::string> cfgLines;
    // Written into the run folder before the run (name, bytes); they must be intact after it.
    std::vector<std::pair<std::string, std::string>> files;
    // Halved cuts the console file down to half its byte size in PrepareRunFolder. Absent deletes
    // it.
    enum Console { Written, Absent, Halved } console = Written;  // the console file, or its first half
};

// One row of the matrix. Cases() fills these rows positionally, so its entries must follow the
// field order: name, fault, network, firmwareRules, verdicts, lines, setup, exitStatus, requests,
// requestCounts, loadLimitMs.
struct Case {
    const char* name;
    const char* fault;  // what the row injects, for the reader of a failure
    Network network;
    // Rules of the form "path=action" that go to DemoComplex::Options. This table uses the actions
    // 404, 500, truncate, wrong, stall and redirect:<path>.
    std::vector<std::string> firmwareRules;
    // Only the devices listed here are checked against an expected code. Any other device that the
    // program reports as 809 still goes through the no-false-success check.
    std::vector<Verdict> verdicts;
    // Lines the report or the event log must hold.
    std::vector<std::string> lines;
    Setup setup = {};
    int exitStatus = 0;  // of the walk-through: 3 when the source is not there to choose
    // Request paths the firmware server's log must hold.
    std::vector<std::string> requests = {};
    // Request paths and how often exactly the server's log holds each.
    std::map<std::string, int> requestCounts = {};
    // When set: every updated device's load took less (the report's time), however long the
    // run was held up elsewhere.
    int loadLimitMs = 0;
};

// Each builder starts from a default Network or Setup and changes one field, so a row differs from
// the baseline only in that field.
Network Lift2(const std::string& extra)
{
    Network n;
    n.lift2 = extra;
    return n;
}

Network Lift1(const std::string& extra)
{
    Network n;
    n.lift1 = extra;
    return n;
}

// Takes the Network by value, so it can wrap another builder, as in Counted(Lift2(...), {...}).
Network Counted(Network n, std::map<std::string, int> counters)
{
    n.counters = std::move(counters);
    return n;
}

// Replaces lift 2's page 1 line as a whole, to change what lift 2 runs now.
Network Lift2OnPage1(const std::string& page)
{
    Network n;
    n.lift2Page1 = page;
    return n;
}

// The --busy value; 0 leaves the window's default in place.
Network Busy(int limit)
{
    Network n;
    n.busy = limit;
    return n;
}

// The copy rule goes to DemoComplex::Options::firmwareCopies. The redirect row uses it so that the
// mirror path serves the same bytes.
Setup FirmwareCopy(const std::string& copy)
{
    Setup s;
    s.firmwareCopies = {copy};
    return s;
}

// A "name=hash" entry goes to catalogueHashes, so the catalogue declares a hash that the served
// image does not have.
Setup CatalogueHash(const std::string& hash)
{
    Setup s;
    s.catalogueHashes = {hash};
    return s;
}

// A "{closed}" in the line is replaced with the ClosedPort's number in PrepareRunFolder.
Setup CfgLine(const std::string& line)
{
    Setup s;
    s.cfgLines = {line};
    return s;
}

// The file is written into the run folder before the run, and afterwards the test expects its
// bytes unchanged.
Setup RunFile(const std::string& name, const std::string& bytes)
{
    Setup s;
    s.files = {{name, bytes}};
    return s;
}

// Absent or Halved; the default Written leaves the console file as the complex made it.
Setup ConsoleFile(Setup::Console console)
{
    Setup s;
    s.console = console;
    return s;
}

// `complex` holds the servers' mode statements, such as "server mng off\n"; they are written after
// every device.
Network FromSource(int source, const std::string& complex = "")
{
    Network n;
    n.source = source;
    n.complex = complex;
    return n;
}

// Lift 2 with an old image on page 2, so that the run erases it before the load; then `fault`.
Network Lift2WithOldImage(const std::string& fault)
{
    // Page 2 holds a valid image, so loading into page 2 means erasing it first. The erase rows
    // aim their faults at that step.
    return Lift2("page 2 state=valid size=4096 fill=0x5A name=ZT-OLD version=1.9.9\n" + fault);
}

// Lift 2 of class 13, whose image is not the one of lift 1.
Network Lift2WithItsOwnImage()
{
    // devtype=8 and typecode=6 make lift 2 a class 13 unit, so its image is kClass13Image and a
    // fault on kLiftImage leaves it alone.
    Network n = Lift2("device devtype=8 typecode=6 loaded-word=0x001F loaded-version=3.1.0 loaded-name=ZT-310\n");
    // Version 3.0.7 on page 1 is older than 3.1.0, so the class 13 unit still has an update.
    n.lift2Page1 = "page 1 word=0x071E version=3.0.7 name=ZT-307";
    return n;
}

// Lift 1, lift 2 and a third unit behind slot 1:1:1 share one image; a unit of class 13 behind
// slot 1:1:2 has an image of its own.
Network ThreeUnitsShareAnImage()
{
    Network n;
    // Lift 3 matches lifts 1 and 2, so one image serves all three. Slot 1:1:2 then holds a class
    // 13 unit with an image of its own.
    n.extra = "lift 1 1 1 3 Подъезд 1, лифт 3\n"
              "device format=1 devtype=11 typecode=5 loaded-word=0x0016 loaded-version=2.2.0 loaded-name=ZT-220 latency=2\n"
              "page 1 word=0x0914 version=2.0.9 name=ZT-209\n"
              "slot 1 1 2\n"
              "lift 1 1 2 1 Подъезд 2, лифт 1\n"
              "device format=1 devtype=8 typecode=6 loaded-word=0x001F loaded-version=3.1.0 loaded-name=ZT-310 latency=2\n"
              "page 1 word=0x071E version=3.0.7 name=ZT-307\n";
    return n;
}

// The demo's monoblock pair in slots 6 and 7 of node 1; `partner` is added to the partner's lines.
Network MonoblockPair(const std::string& partner)
{
    Network n;
    // `partner` goes right after slot 6's device line, so its fault lines apply to the partner and
    // not to the monoblock in slot 7, which follows.
    n.extra = "hub 1 1 6\n"
              "device hubtype=3 x=4 y=7 loaded-version=0.4.9 latency=2\n" +
              partner +
              "hub 1 1 7\n"
              "device hubtype=57 x=4 y=7 second=0x0302 pages=3 loaded-version=0.4.8 latency=2\n";
    return n;
}

// Verdicts shared by most rows: the node device and lift 1 are updated with their images.
const Verdict HubUpdated{kHub, 809, kHubImage};
const Verdict Lift1Updated{kLift1, 809, kLiftImage};
// For the rows where the run ends before it lists devices. Each of these devices must still be on
// page 1.
const std::vector<Verdict> NoneListed{
    {kHub, kNotListed, nullptr}, {kLift1, kNotListed, nullptr}, {kLift2, kNotListed, nullptr}};

std::vector<Case> Cases()
{
    // The paths where the firmware server serves the lift image and its mirror copy. Firmware
    // rules, expected requests and request counts are keyed on them.
    const std::string liftPath = std::string("/upload/firmware/") + kLiftImage;
    const std::string mirrorPath = std::string("/mirror/firmware/") + kLiftImage;
    return {
        {"EveryDeviceUpdated", "none", {}, {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ 1:1:1:2:  обновление из ЖТ-11, контроллер Альва-5 v2.1.3,  2.1.3,  стр. 1  на  ЖТ-11, контроллер Альва-5 v2.2.0,  2.2.0,  стр.  2"}},
        {"SilentLiftUnit", "the lift unit answers nothing", Lift2("device silent=1\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"ЖТ 1:1:1:2:  инициализация провалена"}},
        {"NoNewerFirmware", "the lift unit runs the newest image",
         Lift2OnPage1("page 1 word=0x0016 version=2.2.0 name=ZT-220"), {},
         {HubUpdated, Lift1Updated, {kLift2, 811, nullptr}},
         {"ЖТ 1:1:1:2: нет обновления/обновление невозможно"}},
        {"DeviceErrorInTheLoad", "device error 6 to a fragment of the load", Lift2("fault 40 error 6\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (6) Невозможно выполнить запись",
          "Загрузка прошивки в ЖТ 1:1:1:2 не удалась"}},
        {"DeviceErrorNotErased", "device error 1 to a fragment", Lift2("fault 40 error 1\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (1) Попытка записать в нестертую страницу памяти"}},
        {"DeviceErrorActivePage", "device error 3 to a fragment", Lift2("fault 40 error 3\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (3) Попытка записать в активную страницу памяти"}},
        {"DeviceErrorNoSuchPage", "device error 4 to a fragment", Lift2("fault 40 error 4\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (4) Указан номер несуществующей страницы"}},
        {"DeviceErrorPreviousRequest", "device error 7 to a fragment", Lift2("fault 40 error 7\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (7) Не выполнен предыдущий запрос"}},
        {"DeviceErrorInThePageInit", "device error 8 to the module's parameters", Lift2("fault 2 error 8\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Сообщение с обобщенными параметрами модуля IAP получено с ошибкой (8) Попытка стереть активную страницу памяти",
          "Инициализация страниц в ЖТ 1:1:1:2 не удались"}},
        {"DeviceErrorAfterTheLoad", "device error 9 to the page state after the load", Lift2("fault 197 error 9\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Обновление состояния страницы произошло с ошибкой (9) Попытка сделать активной страницу без данных"}},
        {"ActivationRefused", "device error 9 to the activation", Lift2("fault 199 error 9\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Установка активности страницы произошла с ошибкой (9) Попытка сделать активной страницу без данных",
          "ЖТ - 1:1:1:2 ошибка активации 2"}},
        {"VoiceLinkAtTheActivation", "a voice link on the slot for 1.5 s at the activation",
         Lift2("fault 199 voice-link 1500\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"OldImageErasedFirst", "page 2 holds an old image",
         Lift2("page 2 state=valid size=4096 fill=0x5A name=ZT-OLD version=1.9.9\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ - 1:1:1:2 успешная очистка страницы 2"}},
        // Answers that are wrong once: the resend puts them right.
        {"DistortedAnswer", "a fragment's answer cut short", Lift2("fault 40 distort 2\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"IncompleteAnswer", "a fragment's answer announces more", Lift2("fault 40 incomplete\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"DuplicatedAnswer", "a fragment's answer twice in one frame", Lift2("fault 40 duplicate\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"StaleAnswer", "a fragment acknowledged with the one before", Lift2("fault 40 ack-offset -1\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"AnswerOfAnotherPage", "a fragment's answer names another page", Lift2("fault 40 wrong-page\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"AnswerOfAnotherKind", "a fragment's answer of another request kind", Lift2("fault 40 wrong-kind\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"SilenceInThePageInit", "the third request goes unanswered once", Lift2("fault 3 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"VoiceLinkInThePageInit", "a voice link at the second request", Lift2("fault 2 voice-link 1500\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"OneSilenceInTheLoad", "one fragment goes unanswered, the resend is", Lift2("fault 40 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {}},
        {"SilenceAtEveryAttempt", "a fragment of the load unanswered five times",
         Lift2("fault 40 silence\nfault 41 silence\nfault 42 silence\nfault 43 silence\nfault 44 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {}},
        {"VoiceLinkDuringTheLoad", "a voice link on the slot for 1.5 s inside the load",
         Lift2("fault 40 voice-link 1500\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {}},
        {"BusyLimitOne", "one device at work at a time", Busy(1), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"BusyLimit300", "the highest busy limit", Busy(300), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"FirmwareServer404", "the lift units' image is not on the firmware server", {}, {liftPath + "=404"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"zt12-1-5-2.2.0.bin.: 20404 (0x4fb4) - HTTP status 404",
          "После нескольких попыток не удалось проверить файл ./firmwares/zt12-1-5-2.2.0.bin."}},
        {"CatalogueMissing", "the firmware server has no catalogue", {}, {"/upload/firmware/firmware.xml=404"},
         {{kHub, 811, nullptr}, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"Список с новыми прошивками не был скачен и записан на диск. Проблемы соединения с интернетом? Нет прав на "
          "запись файлов?: 20404 (0x4fb4) - HTTP status 404"}},
        {"FirmwareServer500", "the server fails the lift units' image", {}, {liftPath + "=500"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"zt12-1-5-2.2.0.bin.: 20500 (0x5014) - HTTP status 500"}},
        {"FirmwareTruncated", "the image ends early", {}, {liftPath + "=truncate"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"Transferred a partial file"}},
        {"FirmwareWrongBytes", "the image's bytes do not match its hash", {}, {liftPath + "=wrong"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"Ожидаемые хеш и размер: 1427e4521b8dee55b48d62ffda8c281e, 6144. Файл будет удалён."}},
        // Faults of the firmware server, the run folder and the sources.
        {"FirmwareRedirected", "the lift units' image answered with a redirect to a mirror of it", {},
         {liftPath + "=redirect:" + mirrorPath},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {},
         FirmwareCopy(liftPath + "=" + mirrorPath), 0, {liftPath, mirrorPath}},
        {"CatalogueWrongMd5", "the catalogue declares a hash that the image does not have", {}, {},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"Хеш и размер файла:1427e4521b8dee55b48d62ffda8c281e, 6144. Ожидаемые хеш и размер: "
          "00112233445566778899aabbccddeeff, 6144. Файл будет удалён."},
         CatalogueHash(std::string(kLiftImage) + "=00112233445566778899aabbccddeeff")},
        {"ProxyRefuses", "Kavrex.cfg names a proxy on a port where nothing listens", {}, {},
         {{kHub, 811, nullptr}, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         {"Список с новыми прошивками не был скачен и записан на диск. Проблемы соединения с интернетом? Нет прав на "
          "запись файлов?: 12007 (0x2ee7) - Couldn't connect to server"},
         CfgLine("proxy:127.0.0.1:{closed}")},
        {"CacheFolderIsAFile", "a file of the user's where the firmware folder should be", {}, {},
         {{kHub, 811, nullptr}, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}},
         // The folder cannot be made: errno 20, not a directory.
         {"Не скачался файл прошивки для лифтового блока",
          "После нескольких попыток не удалось проверить файл ./firmwares/zt12-1-5-2.2.0.bin.: 20 (0x14)",
          "После нескольких попыток не удалось проверить файл ./firmwares/frm-1-1-0.4.9.bin.: 20 (0x14)"},
         RunFile("firmwares", "the user's own notes, not a folder\n")},
        {"ConsoleFileAbsent", "no console file; its source chosen", FromSource(1), {}, NoneListed,
         {"/../Halvex/Halvex.Xml\" не существует"}, ConsoleFile(Setup::Absent), 3},
        {"ConsoleFileMalformed", "the console file cut in half; the lift units come from it",
         FromSource(2), {}, {HubUpdated, {kLift1, kNotListed, nullptr}, {kLift2, kNotListed, nullptr}},
         {"Halvex Ошибка m_XMLDOM->load"}, ConsoleFile(Setup::Halved)},
        {"DispatchServerAbsent", "no dispatch server; its source chosen", FromSource(3, "server disp off\n"), {},
         NoneListed, {"Загрузка географической структуры из сервера ZeltDisp не удалась."}, {}, 3},
        {"DispatchServerMalformed", "the geography cut in half; its source chosen",
         FromSource(3, "server disp broken\n"), {}, NoneListed, {"Zelt Disp Ошибка loadXML"}, {}, 3},
        {"NetworkManagerAbsent", "no network manager; its source chosen", FromSource(2, "server mng off\n"), {},
         NoneListed, {"Загрузка структуры сети \"Зурь\" не удалась.CoCreate(CLSID_ZeltMng)"}, {}, 3},
        {"NetworkManagerMalformed", "the structure cut in half; its source chosen",
         FromSource(2, "server mng broken\n"), {}, NoneListed,
         {"Загрузка структуры сети \"Зурь\" не удалась.m_XMLDOM->loadXML"}, {}, 3},
        // Faults of the network and the communication server.
        {"InvalidFramesInTheLoad", "an error answer to a fragment in six broken frames, ahead of the device's own",
         Counted(Lift2("fault 40 emit-invalid\n"), {{"emitted-invalid", 6}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"ForeignFrameInTheLoad", "a well-formed error answer to a fragment from a connection that owns no name",
         Counted(Lift2("fault 40 emit-foreign\n"), {{"emitted-foreign", 1}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"SendFailsThreeTimes", "three sends of a fragment fail with E_FAIL",
         Counted(Lift2("fault 40 send-fail 3 0x80004005\n"), {{"failed-sends", 3}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"SendFailsOnceDisconnected", "a fragment's send fails with 0x80010108 once: reconnect and resend",
         Counted(Lift2("fault 40 send-fail 1 0x80010108\n"), {{"failed-sends", 1}, {"connects", 2}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"SendFailsOnAndOn", "every send of a fragment fails with E_FAIL, more often than the attempts",
         Counted(Lift2("fault 40 send-fail 8 0x80004005\n"), {{"failed-sends", 5}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Загрузка прошивки в ЖТ 1:1:1:2 не удалась, Нет ответа на запрос передачи в страницу 2 фрагмента 36"}},
        {"SendFailsDisconnectedTwice", "a fragment's send and its resend after the reconnect fail with 0x80010108",
         Counted(Lift2("fault 40 send-fail 2 0x80010108\n"), {{"failed-sends", 2}, {"connects", 2}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"m_pICommSend->SendPack: -2147417848 (0x80010108) - Вызов сервера по шине D-Bus не удался",
          "Загрузка прошивки в ЖТ 1:1:1:2 не удалась, m_pICommSend->SendPack"}},
        {"ServerRestartInTheLoad",
         "the communication server restarts at a lift unit's fragment while the node device loads too: new owner, no clients",
         Counted(Lift1("fault 40 restart\n"), {{"restarts", 1}, {"not-connected", 1}, {"connects", 2}}), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        // Faults of the devices' answers, voice links and pairs.
        {"DeviceErrorHeaderCrc", "device error 2 to the last fragment", Lift2("fault 196 error 2\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (2) Некорректная прошивка (ошибочная CRC заголовка)",
          "Загрузка прошивки в ЖТ 1:1:1:2 не удалась, Отладка: 1"}},
        {"DeviceErrorNotInitialised", "device error 5 to the first fragment", Lift2("fault 5 error 5\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Запись фрагмента произошла с ошибкой (5) Попытка записать страницу без инициализации процесса",
          "Загрузка прошивки в ЖТ 1:1:1:2 не удалась, Отладка: 1"}},
        {"DeviceErrorNoFlash", "device error 10 to the erase", Lift2WithOldImage("fault 5 error 10\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Очистка страницы произошла с ошибкой (10) Отсутствует FLASH память",
          "Отчистка и загрузка прошивки в ЖТ 1:1:1:2 не удались, Отладка: 1"}},
        {"DeviceErrorEraseRefused", "device error 11 to the erase", Lift2WithOldImage("fault 5 error 11\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Очистка страницы произошла с ошибкой (11) Запрет стирания 1 страницы памяти с данными",
          "Отчистка и загрузка прошивки в ЖТ 1:1:1:2 не удались, Отладка: 1"}},
        {"DeviceErrorWithoutText", "device error 12 to the descriptor read after the load", Lift2("fault 198 error 12\n"),
         {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Сообщение с описателем страницы памяти получено с ошибкой (12) ???",
          "Загрузка прошивки в ЖТ 1:1:1:2 не удалась, Отладка: 1"}},
        {"OneSilenceAtTheErase", "the erase goes unanswered once", Lift2WithOldImage("fault 5 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ - 1:1:1:2 успешная очистка страницы 2"}},
        {"SilenceAtEveryErase", "the erase unanswered five times",
         Lift2WithOldImage("fault 5 silence\nfault 6 silence\nfault 7 silence\nfault 8 silence\nfault 9 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Отчистка и загрузка прошивки в ЖТ 1:1:1:2 не удались, Нет ответа на запрос очистки страницы 2",
          "ЖТ - 1:1:1:2 ошибка очистки страниы 2"}},
        {"OneSilenceAtTheActivation", "the activation goes unanswered once", Lift2("fault 199 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ - 1:1:1:2 успешная активация 2"}},
        {"SilenceAtEveryActivation", "the activation unanswered five times",
         Lift2("fault 199 silence\nfault 200 silence\nfault 201 silence\nfault 202 silence\nfault 203 silence\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 821, nullptr}},
         {"Загрузка прошивки в ЖТ 1:1:1:2 не удалась, Нет ответа на запрос активации страницы 2",
          "ЖТ - 1:1:1:2 ошибка активации 2"}},
        {"SplitAnswers", "every answer of the node device and lift 2 in a frame of its own",
         [] {
             // Both the node device and lift 2 get split=1. The statement goes into n.hub so that
             // it lands after the node device's own line.
             Network n = Lift2("device split=1\n");
             n.hub = "device split=1\n";
             return n;
         }(),
         {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}}, {}},
        {"VoiceLinkAtTheProbe", "a voice link of 3 s, longer than every probe attempt, at lift 2's first probe",
         Lift2("device probe-voice-link=3000\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ - 1:1:1:2 успешная инициализация, "}},
        {"VoiceLinkAtTheErase", "a voice link on the slot for 1.5 s at the erase",
         Lift2WithOldImage("fault 5 voice-link 1500\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}},
         {"ЖТ - 1:1:1:2 успешная очистка страницы 2"}},
        {"MonoblockPartnerSilent", "the monoblock's partner in slot 6 answers nothing",
         MonoblockPair("device silent=1\n"), {},
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}, {kPartner, 821, nullptr}, {kMonoblock, 811, nullptr}},
         {"ФРМ 1:1:6:  инициализация провалена",
          "Моноблок - 1:1:7 без пары: узловое устройство 1:1:6 не инициализировано, прошивка не выбирается.",
          "Моноблок 1:1:7: нет обновления/обновление невозможно"}},
        {"MonoblockPartnerFailsItsLoad", "the monoblock's partner answers device error 6 in its load",
         MonoblockPair("fault 40 error 6\n"), {},
         // The pair was judged while the partner was sound: the monoblock takes both of its images.
         {HubUpdated, Lift1Updated, {kLift2, 809, kLiftImage}, {kPartner, 821, nullptr},
          {kMonoblock, 809, "mb-2-3-p2-0.2.5.bin"}},
         {"Запись фрагмента произошла с ошибкой (6) Невозможно выполнить запись",
          "Загрузка прошивки в ЖТ 1:1:6 не удалась, Отладка: 1"}},
        // Faults of the firmware server that only the downloads' limits end.
        {"FirmwareStalls", "the server sends the first byte of lift 1's image, then nothing",
         Lift2WithItsOwnImage(), {liftPath + "=stall"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 809, kClass13Image}},
         {"zt12-1-5-2.2.0.bin.: 12028 (0x2efc) - Timeout was reached",
          "После нескольких попыток не удалось проверить файл ./firmwares/zt12-1-5-2.2.0.bin.",
          "Не скачался файл прошивки для лифтового блока http://"},
         {}, 0, {liftPath}},
        {"StalledImageOfThreeUnits", "the image of three lift units stalls after its first byte",
         ThreeUnitsShareAnImage(), {liftPath + "=stall"},
         {HubUpdated, {kLift1, 811, nullptr}, {kLift2, 811, nullptr}, {kLift3, 811, nullptr},
          {kOtherSlotLift, 809, kClass13Image}},
         {"ЖТ 1:1:1:3: нет обновления/обновление невозможно",
          "После нескольких попыток не удалось проверить файл ./firmwares/zt12-1-5-2.2.0.bin."},
         {}, 0, {}, {{liftPath, 3}}, 2000},
    };
}

// A file that cannot be opened reads as an empty string, because nothing is copied. The emptiness
// checks on the report and the logs rely on that.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on '\n'. A trailing newline adds no empty line, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The walk-through in the run folder, its output into a file; its exit status, or -1 when it
// outlived the bound and was killed.
int RunWalkthrough(const std::string& runDir, const std::string& output, int busy, int limitMs, int source = 2)
{
    // The argument strings are built before fork so that their c_str() pointers are valid in the
    // child for execl.
    const std::string busyLimit = std::to_string(busy);
    const std::string sourceNumber = std::to_string(source);
    // Each run folder has its own runtime folder, which becomes the child's XDG_RUNTIME_DIR.
    const std::string runtime = runDir + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    // The parent's pid is taken before fork, so the child can tell whether its parent died before
    // PR_SET_PDEATHSIG was set.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // 126 marks a failure to set up the child, which keeps it apart from 127, the failure of
        // execl.
        if (::chdir(runDir.c_str()) != 0) ::_exit(126);
        // The walk-through's stdout and stderr both go to this file, which the test reads back as
        // `printed`.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) ::_exit(126);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Page locks of its own: the other rows run the same addresses at the same time.
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // PR_SET_PDEATHSIG only acts on a parent death that happens later. If the parent already
        // died between fork and prctl, getppid no longer matches and the child leaves instead of
        // running orphaned.
        if (::getppid() != parent) ::_exit(127);
        ::execl(KAVREX_WALKTHROUGH, KAVREX_WALKTHROUGH, "--timing", "scaled", "--init-limit", "40", "--run-limit", "90",
                "--busy", busyLimit.c_str(), "--source", sourceNumber.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork returns the same -1 as a timeout, and either one fails the caller's check of
    // the exit status.
    if (pid < 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    // Polls every 50 ms. waitpid with WNOHANG returns 0 while the child is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // Past the bound, the child is killed and then reaped, so no zombie is left and -1 is
        // returned.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Follows the shell's convention: a normal exit gives its status, and death by a signal gives
    // 128 plus the signal, for example 137 for SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program's verdict per device: "address<TAB>code<TAB>state[<TAB>page url]...".
std::map<std::string, std::vector<std::string>> ProgramVerdicts(const std::string& file)
{
    // Each line is split at tabs and filed under its first field, the address. Lines with fewer
    // than two fields are skipped, and a later line for the same address replaces an earlier one.
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& line : Lines(ReadFile(file))) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        if (fields.size() >= 2) out[fields[0]] = fields;
    }
    return out;
}

// A step's time in the report's line of the device's last processor ("...\t<address>.\tвремя\t
// <init>,\t<page init>,\t<erase>,\t<load>,..."); step 0 to 5; -1 when there is none.
int ReportTime(const std::string& report, const std::string& address, int step)
{
    // Every line is scanned, so the value comes from the last line that matches. The '.' in the
    // key keeps "1:1:1" from matching the line of "1:1:1:2".
    int time = -1;
    const std::string key = "\t" + address + ".\tвремя\t";
    for (const std::string& line : Lines(report)) {
        const auto at = line.find(key);
        if (at == std::string::npos) continue;
        std::istringstream in(line.substr(at + key.size()));
        std::string field;
        // Reads comma-separated fields up to `step`. With step 3, the init, page init and erase
        // fields are read and the fourth, the load, is taken; atoi skips the leading tab. If the
        // line has fewer fields, the value is not set.
        for (int i = 0; i <= step && std::getline(in, field, ','); ++i) {
            if (i == step) time = std::atoi(field.c_str());
        }
    }
    return time;
}

// The simulator's dump must begin with "active N". Anything else, or no dump at all, gives -1.
int ActivePage(const Address& a)
{
    const auto dump = sim_control::DumpDevice(a.subnet, a.node, a.slot, a.addr);
    if (dump.empty() || dump[0].rfind("active ", 0) != 0) return -1;
    return std::stoi(dump[0].substr(7));
}

// The event log and the error log of the run.
std::string Logs(const std::string& runDir)
{
    // Concatenates Kavrex_0000001.Log and Kavrex_0000001.Bad; %07d turns 1 into 0000001. A missing
    // log adds nothing.
    std::string all;
    for (const char* ext : {"Log", "Bad"}) {
        char name[64];
        std::snprintf(name, sizeof name, "/KavrexLogs/Kavrex_%07d.%s", 1, ext);
        all += ReadFile(runDir + name);
    }
    return all;
}

// A loopback port that refuses connections while the object lives: bound, never listening.
class ClosedPort {
public:
    // Binds to port 0 on loopback, which is zero from the value-initialisation, so the kernel
    // picks a free port; getsockname reads the number back. Because listen is never called,
    // connections to the port are refused while it stays taken. On any failure m_port remains 0.
    ClosedPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    // The port is freed only here, so the object must outlive the run that uses the port.
    ~ClosedPort()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Copying is deleted so that the descriptor is closed only once.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// The run folder as the row wants it, once the complex has filled it.
void PrepareRunFolder(const Setup& setup, const std::string& runDir, int closedPort)
{
    {
        // The stream sits in its own scope, so the appended lines are flushed and the file closed
        // before the walk-through reads Kavrex.cfg.
        std::ofstream cfg(runDir + "/Kavrex.cfg", std::ios::app);
        // The line is taken by value, so the placeholder is replaced in a copy and `setup` stays
        // as it was.
        for (std::string line : setup.cfgLines) {
            // Replaces only the first "{closed}"; 8 is the placeholder's length.
            if (const auto at = line.find("{closed}"); at != std::string::npos)
                line.replace(at, 8, std::to_string(closedPort));
            cfg << line << '\n';
        }
    }
    // Each file overwrites whatever the complex put under that name. CacheFolderIsAFile, for
    // example, puts a plain file where the firmwares folder should be.
    for (const auto& [name, bytes] : setup.files) std::ofstream(runDir + "/" + name, std::ios::binary) << bytes;
    // The console file lives in a Halvex folder beside the run folder, not inside it.
    const std::string console = runDir + "/../Halvex/Halvex.Xml";
    if (setup.console == Setup::Absent) ::unlink(console.c_str());
    // Cuts the file to half its byte size, which leaves malformed XML. ConsoleFileMalformed
    // expects that.
    if (setup.console == Setup::Halved) ::truncate(console.c_str(), ReadFile(console).size() / 2);
}

// gtest prints a failing row's parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WalkthroughFaults : public ::testing::TestWithParam<Case> {};

// One row end to end: write the scenario, start the complex, prepare the run folder, run the
// walk-through with a bound, and then check its exit status, its verdicts against flash, the
// counters, the logs, the requests and the untouched files.
TEST_P(WalkthroughFaults, EveryDeviceIsUpdatedOrToldWhyNot)
{
    const Case& c = GetParam();
    SCOPED_TRACE(std::string("fault: ") + c.fault);
    {
        // The scenario goes into the current folder. The temporary stream is closed at the end of
        // the statement, before DemoComplex reads the file.
        std::ofstream("network.scenario") << ScenarioText(c.network);
    }
    DemoComplex::Options options;
    options.scenario = "network.scenario";
    options.firmwareRules = c.firmwareRules;
    options.firmwareCopies = c.setup.firmwareCopies;
    options.catalogueHashes = c.setup.catalogueHashes;
    DemoComplex complex(options);
    // If the complex never became ready, the simulator's log is shown.
    ASSERT_TRUE(complex.Ready()) << ReadFile(complex.StateDir() + "/zelt-sim.log");
    // Set in this process, so the walk-through forked later inherits the complex's session bus
    // address.
    setenv("DBUS_SESSION_BUS_ADDRESS", complex.Env("DBUS_SESSION_BUS_ADDRESS").c_str(), 1);
    // Lives until the end of the test, so the port stays bound and refusing for the whole run,
    // which ProxyRefuses needs.
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    PrepareRunFolder(c.setup, complex.RunDir(), closed.Port());

    const std::string output = complex.RunDir() + "/walkthrough.out";
    // A bound of 150 s. A run that outlives it returns -1, which no row expects, so the assertion
    // below fails.
    const int rc = RunWalkthrough(complex.RunDir(), output, c.network.busy, 150000, c.network.source);
    const std::string printed = ReadFile(output);
    ASSERT_EQ(rc, c.exitStatus) << printed;

    const std::string report = ReadFile(complex.RunDir() + "/report.txt");
    // A report is required only from a successful run. Rows with status 3 end before there is
    // anything to report.
    if (c.exitStatus == 0) {
        ASSERT_FALSE(report.empty()) << printed;
    }
    const auto verdicts = ProgramVerdicts(complex.RunDir() + "/devices.txt");
    // The images as the firmware server holds them, used to compare against the simulator's flash.
    const std::string www = complex.StateDir() + "/www/upload/firmware/";

    for (const Verdict& v : c.verdicts) {
        const std::string address = v.device.Text();
        SCOPED_TRACE(address);
        const auto it = verdicts.find(address);
        // Read from the simulator's own state, independent of what devices.txt claims.
        const int active = ActivePage(v.device);
        // A device that was not listed must also not have been touched: page 1 is still active.
        if (v.code == kNotListed) {
            EXPECT_EQ(it, verdicts.end()) << printed;
            EXPECT_EQ(active, 1) << "a device that was not listed switched pages";
            continue;
        }
        ASSERT_NE(it, verdicts.end()) << printed;
        // On a mismatch the message shows the program's state field for that device.
        EXPECT_EQ(std::stoi(it->second[1]), v.code) << it->second[2];
        if (v.image) {
            const std::string image = ReadFile(www + v.image);
            // Guards against a comparison that would pass because both sides are empty when the
            // image file is missing.
            ASSERT_FALSE(image.empty());
            ASSERT_GE(active, 1);
            // The whole active page must equal the served image byte for byte.
            const auto flash = sim_control::PageData(v.device.subnet, v.device.node, v.device.slot, v.device.addr, active);
            EXPECT_EQ(std::string(flash.begin(), flash.end()), image) << "active page " << active;
        } else {
            EXPECT_EQ(active, 1) << "a device that was not updated switched pages";
        }
        // 811 means nothing was to be loaded, so page 2 must also have stayed empty.
        if (v.code == 811) {
            EXPECT_TRUE(sim_control::PageData(v.device.subnet, v.device.node, v.device.slot, v.device.addr, 2).empty())
                << "a device without an update was written to";
        }
    }

    // No false success: whatever the program calls updated holds its image on the active page.
    for (const auto& [address, fields] : verdicts) {
        // Only devices reported as updated are checked here, whether or not the row lists them.
        if (fields[1] != "809") continue;
        SCOPED_TRACE("reported updated: " + address);
        // addr starts at -1, so a node device's three-field address such as "1:1:1" gives addr -1,
        // as kHub has. sscanf then returns 3.
        int s = 0, n = 0, slot = 0, addr = -1;
        ASSERT_GE(std::sscanf(address.c_str(), "%d:%d:%d:%d", &s, &n, &slot, &addr), 3);
        const Address a{s, n, slot, addr};
        const int active = ActivePage(a);
        // An updated device must name at least one "page url" field after address, code and state.
        ASSERT_GE(fields.size(), 4u);
        // Each field is "<page> <url>". The page is the part before the first blank. The file name
        // after the url's last '/' is looked up in the www folder, and the last field's page must
        // be the one now active.
        for (size_t i = 3; i < fields.size(); ++i) {
            const auto blank = fields[i].find(' ');
            const std::string url = fields[i].substr(blank + 1);
            if (i + 1 == fields.size()) {
                EXPECT_EQ(std::stoi(fields[i].substr(0, blank)), active) << "the last image's page is the active one";
            }
            const auto flash = sim_control::PageData(s, n, slot, addr, std::stoi(fields[i].substr(0, blank)));
            EXPECT_EQ(std::string(flash.begin(), flash.end()), ReadFile(www + url.substr(url.rfind('/') + 1)));
        }
    }

    // The simulator's counters are read after the run, when every fault has had its chance to
    // fire.
    const auto counters = sim_control::Counters();
    for (const auto& [name, least] : c.network.counters) {
        const auto it = counters.find(name);
        // A counter that is missing counts as -1, so it fails any expected minimum of 0 or more.
        EXPECT_GE(it == counters.end() ? -1 : it->second, least) << "simulator counter " << name;
    }

    const std::string logs = Logs(complex.RunDir());
    // A line may appear in either the report or the logs. Only the report is printed on failure.
    for (const std::string& line : c.lines)
        EXPECT_TRUE(report.find(line) != std::string::npos || logs.find(line) != std::string::npos)
            << "missing: " << line << "\n--- report\n" << report;
    const std::string requests = ReadFile(complex.StateDir() + "/requests.log");
    for (const std::string& path : c.requests)
        EXPECT_NE(requests.find("GET\t" + path + "\t"), std::string::npos)
            << "not requested: " << path << "\n" << requests;
    for (const auto& [path, count] : c.requestCounts) {
        int n = 0;
        // Counts log lines that begin with the request. StalledImageOfThreeUnits expects exactly 3
        // for the one image shared by three units.
        for (const std::string& line : Lines(requests)) n += line.rfind("GET\t" + path + "\t", 0) == 0;
        EXPECT_EQ(n, count) << "requests of " << path << "\n" << requests;
    }
    if (c.loadLimitMs > 0) {
        for (const auto& [address, fields] : verdicts) {
            if (fields[1] != "809") continue;
            // Step 3 of the report's times is the load. Each updated device must have one, and it
            // must stay below the row's limit however long the stall held up the run.
            const int load = ReportTime(report, address, 3);
            EXPECT_GE(load, 0) << "no times of " << address << " in the report\n" << report;
            EXPECT_LT(load, c.loadLimitMs) << "the load of " << address;
        }
    }
    // The run must leave the files the row wrote exactly as they were.
    for (const auto& [name, bytes] : c.setup.files)
        EXPECT_EQ(ReadFile(complex.RunDir() + "/" + name), bytes) << "the run changed " << name;
}

// Each test is named after its row's name, which Cases() keeps unique.
INSTANTIATE_TEST_SUITE_P(Matrix, WalkthroughFaults, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// SIGTERM while a download stalls ends the program at once, not after the stall's 30 s, and the
// event log still ends with its "Stop " line: during the update, the window closes as by its close
// button and the image's download is cut short; during the start-up, the catalogue's is.
struct StallCase {
    const char* name;
    std::string path;  // the stalling request
    std::vector<std::string> command;
    // Compared exactly with the number of lines in requests.log, so a download that starts again
    // after the signal makes the check fail.
    size_t requests;   // in the firmware server's log once it has ended
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class SignalDuringAStall : public ::testing::TestWithParam<StallCase> {};

// Waits until the stalling request appears in the server's log, sends SIGTERM to the command, and
// then checks how soon the program is gone, its status, its last log line and that it made no
// further requests.
TEST_P(SignalDuringAStall, EndsTheProgramAtOnce)
{
    const StallCase& c = GetParam();
    {
        Network n = FromSource(1);  // lift units only: nothing else is at work during the stall
        std::ofstream("network.scenario") << ScenarioText(n);
    }
    DemoComplex::Options options;
    options.scenario = "network.scenario";
    // The server stalls on this path, so the program is caught right inside that download.
    options.firmwareRules = {c.path + "=stall"};
    // The complex runs this command and later reports its pid under the name "command".
    options.command = c.command;
    // Page locks of its own, as the matrix's rows have.
    ::mkdir("runtime", 0700);
    ::setenv("XDG_RUNTIME_DIR", (std::filesystem::current_path() / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    DemoComplex complex(options);
    const std::string requests = complex.StateDir() + "/requests.log";
    // Reads the request log afresh on every call.
    const auto fetching = [&] { return ReadFile(requests).find("GET\t" + c.path + "\t") != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stops waiting when the request is logged, when WaitExit(0) reports that the command has
    // already exited, or after 60 s.
    while (!fetching() && complex.WaitExit(0) < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fetching()) << ReadFile(requests);
    // Half a second more, so the download is well into the stall before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t program = complex.Processes()["command"];
    ASSERT_GT(program, 0);
    // Timed from the signal to the moment the process is gone, with up to 60 s of waiting. The
    // stall alone would take 30 s.
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    while (ProcessExists(program) && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, std::chrono::seconds(5))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // 143 is 128 plus SIGTERM's 15, the status of a process ended by that signal.
    EXPECT_EQ(complex.WaitExit(30000), 143);
    const std::vector<std::string> lines = Lines(ReadFile(complex.RunDir() + "/KavrexLogs/Kavrex_0000001.Log"));
    ASSERT_FALSE(lines.empty());
    // The event log's last line must be the "Stop " line, so the program shut down through its own
    // close path.
    EXPECT_NE(lines.back().find("Stop "), std::string::npos) << lines.back();
    // 2 for ImageWhileUpdating, the catalogue and one image request; 1 for CatalogueAtStartUp.
    EXPECT_EQ(Lines(ReadFile(requests)).size(), c.requests) << ReadFile(requests);
}

// ImageWhileUpdating caps the stall at 30 s. CatalogueAtStartUp runs the program with no
// arguments, so the catalogue stalls before any update.
INSTANTIATE_TEST_SUITE_P(
    Ways, SignalDuringAStall,
    ::testing::Values(
        // The catalogue, then one attempt of the image.
        StallCase{"ImageWhileUpdating", std::string("/upload/firmware/") + kLiftImage,
                  {KAVREX_WALKTHROUGH, "--timing", "scaled", "--stall-limit", "30", "--source", "1"}, 2},
        StallCase{"CatalogueAtStartUp", "/upload/firmware/firmware.xml", {KAVREX_PROGRAM}, 1}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// Ctrl-C in the terminal of scripts/run: the window closes as by its close button, in the
// middle of the walk-through's update too, and the event log ends with its "Stop " line.
struct SignalCase {
    const char* name;
    std::vector<std::string> command;
    int signal;
    // 130 for SIGINT and 143 for SIGTERM, each 128 plus the signal.
    int exitStatus;  // of scripts/demo-complex
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ProgramOnSignal : public ::testing::TestWithParam<SignalCase> {};

// Starts the command on a network with a slow lift 1, waits until the event log begins and a
// little longer, signals, and checks the exit status and that the log ends with "Stop ".
TEST_P(ProgramOnSignal, ClosesTheWindowAndWritesItsStopLine)
{
    const SignalCase& c = GetParam();
    {
        // A long load, so that the walk-through is still updating when the signal comes.
        Network n;
        // latency=40 on lift 1 slows its load, so the walk-through is still updating when the
        // signal comes.
        n.lift1 = "device latency=40\n";
        std::ofstream("network.scenario") << ScenarioText(n);
    }
    DemoComplex::Options options;
    options.scenario = "network.scenario";
    options.command = c.command;
    DemoComplex complex(options);
    const std::string log = complex.RunDir() + "/KavrexLogs/Kavrex_0000001.Log";
    // The window is up once the event log has begun; the walk-through is then loading after 4 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // An empty log means the window is not up yet. Waits up to 30 s.
    while (ReadFile(log).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A one-element command is the plain program, which needs only 1.5 s. The walk-through gets 4
    // s, so it is loading when signalled.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.command.size() == 1 ? 1500 : 4000));
    // If the window never came up, the simulator's log is shown.
    ASSERT_FALSE(ReadFile(log).empty()) << ReadFile(complex.StateDir() + "/zelt-sim.log");
    complex.Signal(c.signal, true);
    // The status is that of scripts/demo-complex, not of the program itself. It is given 60 s to
    // end.
    EXPECT_EQ(complex.WaitExit(60000), c.exitStatus);
    const std::vector<std::string> lines = Lines(ReadFile(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Stop "), std::string::npos) << lines.back();
}

// Two signals to the plain program and SIGINT to the walk-through while it is updating.
INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramOnSignal,
    ::testing::Values(SignalCase{"ProgramCtrlC", {KAVREX_PROGRAM}, SIGINT, 130},
                      SignalCase{"ProgramTerminated", {KAVREX_PROGRAM}, SIGTERM, 143},
                      SignalCase{"WalkthroughCtrlC", {KAVREX_WALKTHROUGH, "--timing", "scaled"}, SIGINT, 130}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
