// The gallery's dialog lives in QML: once it is the picker's file chooser the picker is
// available, a pick opens it, and its answer, given back through answerFile, finishes the pick.
#include "platform/desktop/DesktopGalleryPicker.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestGalleryQml : public QObject
{
    Q_OBJECT

private slots:
    void qmlHandlerAnswersThePick();
};

void TestGalleryQml::qmlHandlerAnswersThePick()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage photo(12, 9, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("p.jpg")));
    QVERIFY(photo.save(file.toLocalFile()));

    DesktopGalleryPicker gallery;
    QVERIFY(!gallery.isAvailable());

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("platformGallery"), &gallery);
    engine.rootContext()->setContextProperty(QStringLiteral("chosenFile"), file);
    // Stands in for the FileDialog, whose onAccepted calls answerFile(selectedFile) and whose
    // onRejected calls cancelFile(); the user accepts at once.
    QQmlComponent component(&engine);
    component.setData("import QtQml\n"
                      "QtObject {\n"
                      "  id: dialog\n"
                      "  function open() { platformGallery.answerFile(chosenFile) }\n"
                      "  Component.onCompleted: platformGallery.fileChooser = dialog\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QVERIFY(gallery.isAvailable());

    QSignalSpy finished(gallery.pick(), &PhotoPickReply::finished);
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).value<QImage>().size(), QSize(12, 9));

    root.reset();
    QVERIFY(!gallery.isAvailable());
}

QTEST_MAIN(TestGalleryQml)
#include "tst_platformgalleryqml.moc"
