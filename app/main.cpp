#include "AppLogs.h"
#include "KavrexApp.h"

#include <QApplication>
#include <clocale>
#include <exception>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    QApplication qapp(argc, argv);
    std::vector<std::string> args(argv, argv + argc);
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
