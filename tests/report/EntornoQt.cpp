// The report needs a Qt application object (fonts, paint devices); a test of windows built with
// TPX_PRUEBA_CON_VENTANAS gets the widgets' one.
#include <gtest/gtest.h>

#ifdef TPX_PRUEBA_CON_VENTANAS
#include <QApplication>
using AplicacionQt = QApplication;
#else
#include <QGuiApplication>
using AplicacionQt = QGuiApplication;
#endif
#include <memory>

namespace {

class EntornoQt : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        app_ = std::make_unique<AplicacionQt>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char nombre_[16] = "prueba_report";
    char* argv_[2] = {nombre_, nullptr};
    std::unique_ptr<AplicacionQt> app_;
};

const auto* registro = ::testing::AddGlobalTestEnvironment(new EntornoQt);

}  // namespace
