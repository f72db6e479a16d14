// The report needs a Qt application object (fonts, paint devices).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace {

class EntornoQt : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char nombre_[16] = "prueba_report";
    char* argv_[2] = {nombre_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

const auto* registro = ::testing::AddGlobalTestEnvironment(new EntornoQt);

}  // namespace
