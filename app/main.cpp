#include "AppLogs.h"
#include "KavrexApp.h"

#include <QApplication>
#include <clocale>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // The whole command line goes to the event log; Qt sees only the program's name, so it
    // neither strips nor acts on options of its own (-platform, -style, -reverse, ...).
    std::vector<std::string> args(argv, argv + argc);
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qapp(qtArgc, argv);
    CKavrexApp app(std::move(args));
    try {
        app.InitInstance();
    } catch (const std::exception& e) {
        BadLog().Write(std::string("Ошибка 0 + ") + e.what());
        ErrorCount().fetch_add(1);
    } catch (...) {
        CountCaught(0);
    }
    return 0;
}
