#pragma once
// A fixture for tests that start the browser program itself: a home folder of its own with the
// device library beside the data, a runtime folder for the single-instance lock, offscreen.

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/folders.h"

class BrowserProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid() && runtime_.isValid());
        const QString bin = QString::fromStdString(platform::ExecutableFolder());
        program_ = bin + "TovikBrowser";
        ASSERT_TRUE(QFile::exists(program_));
        ASSERT_TRUE(QFile::copy(bin + "libPerix.so", home_.path() + "/libPerix.so"));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("TOVIK_HOME", home_.path());
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        env_.insert("QT_QPA_PLATFORM", "offscreen");
    }

    QTemporaryDir home_, runtime_;
    QString program_;
    QProcessEnvironment env_;
};
