#include "player_fixture.h"

#include "sonetta/program.h"
#include "support/private_home.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <fstream>

void PlayerTest::startWith(const std::vector<std::string>& arguments)
{
    // A second start in the same test begins afresh. The first application goes
    // before the next is made: two at once would hand the error box back in the
    // wrong order, leaving the second without one. And the first start's pointers
    // point into strings that the assignment below frees.
    m_application.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    m_argv.clear();
    m_arguments = {"sonetta"};
    m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
    for (std::string& argument : m_arguments)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    m_argc = static_cast<int>(m_arguments.size());

    m_application = std::make_unique<TApplication>(m_argc, m_argv.data());
    Application->Initialize();
    CreateForms();
}

void PlayerTest::showStrip()
{
    Form1->Show();
    Form1->window()->activateWindow();
    (void)QTest::qWaitForWindowActive(Form1->window(), 2000);
}

void PlayerTest::TearDown()
{
    m_application.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    std::error_code ignored;
    std::filesystem::remove(settingsPath(), ignored);
}

std::string PlayerTest::wav(const std::string& name, int milliseconds, int sampleRate)
{
    testing_support::WavSpec spec;
    spec.sampleRate = sampleRate;
    spec.frames = static_cast<std::int64_t>(sampleRate) * milliseconds / 1000;
    return testing_support::writeWav(name, spec).string();
}

std::filesystem::path PlayerTest::settingsPath() const
{
    return testing_support::privateHome() / ".config" / "SONETTA.INI";
}

void PlayerTest::writeSettings(const std::string& text)
{
    std::ofstream(settingsPath(), std::ios::binary) << text;
}

bool PlayerTest::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

void PlayerTest::pump(int milliseconds)
{
    QTest::qWait(milliseconds);
}

void PlayerTest::click(TControl* control)
{
    QTest::mouseClick(control->widget(), Qt::LeftButton);
}

