#include "forms/FrmUbicacion.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>

#include "db/BaseDatos.h"
#include "forms/Vantor.h"

namespace tpx {

namespace {
constexpr int RolCarpeta = Qt::UserRole;
}  // namespace

FrmUbicacion::FrmUbicacion(QWidget* padre)
    : QDialog(padre, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmUbicacion"));
    setWindowTitle(QStringLiteral("Ubicación del Sistema"));
    QFont letra = font();
    letra.setPointSizeF(8.25);
    setFont(letra);
    setFixedSize(TwipsAPixeles(4200), TwipsAPixeles(3420));

    marco_ = new QGroupBox(QStringLiteral("Carpeta"), this);
    marco_->setGeometry(Lugar(60, 60, 4095, 2835));
    drvUnidad_ = new QComboBox(marco_);
    drvUnidad_->setObjectName(QStringLiteral("drvUnidad"));
    drvUnidad_->setGeometry(Lugar(180, 300, 3795, 315));
    dirCarpeta_ = new QListWidget(marco_);
    dirCarpeta_->setObjectName(QStringLiteral("dirCarpeta"));
    dirCarpeta_->setGeometry(Lugar(120, 720, 3855, 1890));
    cmdAceptar_ = new QPushButton(QStringLiteral("Aceptar"), this);
    cmdAceptar_->setObjectName(QStringLiteral("cmdAceptar"));
    cmdAceptar_->setGeometry(Lugar(1920, 3000, 1035, 375));
    cmdCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cmdCancelar_->setObjectName(QStringLiteral("cmdCancelar"));
    cmdCancelar_->setGeometry(Lugar(3060, 3000, 1035, 375));
    // Enter opens the folder chosen in the list; it must not press a button.
    for (QPushButton* b : {cmdAceptar_, cmdCancelar_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    setTabOrder(cmdAceptar_, cmdCancelar_);
    setTabOrder(cmdCancelar_, dirCarpeta_);
    setTabOrder(dirCarpeta_, drvUnidad_);

    connect(cmdAceptar_, &QPushButton::clicked, this, &FrmUbicacion::cmdAceptar_Click);
    connect(cmdCancelar_, &QPushButton::clicked, this, &QDialog::reject);  // Escape does the same
    // Double click or Enter; the list is refilled once the view has finished with the item.
    connect(dirCarpeta_, &QListWidget::itemActivated, this, &FrmUbicacion::dirCarpeta_Activada,
            Qt::QueuedConnection);

    Load();
    cmdAceptar_->setFocus();
}

void FrmUbicacion::Load() {
    const QString raiz = QDir::rootPath();
    QStringList unidades;
    for (const QStorageInfo& volumen : QStorageInfo::mountedVolumes())
        if (volumen.isValid() && !unidades.contains(volumen.rootPath())) unidades << volumen.rootPath();
    if (!unidades.contains(raiz)) unidades << raiz;
    unidades.sort();
    drvUnidad_->addItems(unidades);
    // The picker opens at the file system's root every time.
    drvUnidad_->setCurrentIndex(unidades.indexOf(raiz));
    AbroCarpeta(raiz);
    connect(drvUnidad_, &QComboBox::currentIndexChanged, this, &FrmUbicacion::drvUnidad_Change);
}

void FrmUbicacion::drvUnidad_Change(int indice) {
    if (indice >= 0) AbroCarpeta(drvUnidad_->itemText(indice));
}

void FrmUbicacion::AbroCarpeta(const QString& carpeta) {
    QDir dir(carpeta);
    if (!dir.exists()) return;
    carpeta_ = QDir::cleanPath(dir.absolutePath());
    dirCarpeta_->clear();

    // Like a folder list: the open folder's ancestors from the root down, then its subfolders.
    QStringList ancestros;
    for (QDir d(carpeta_);; ) {
        ancestros.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp()) break;
    }
    const QIcon abierta = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon cerrada = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int nivel = 0;
    QListWidgetItem* actual = nullptr;
    for (const QString& a : ancestros) {
        QString nombre = QDir(a).isRoot() ? QDir::toNativeSeparators(a) : QDir(a).dirName();
        auto* item = new QListWidgetItem(abierta, QString(nivel * 2, QLatin1Char(' ')) + nombre, dirCarpeta_);
        item->setData(RolCarpeta, a);
        actual = item;
        ++nivel;
    }
    for (const QFileInfo& sub :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(cerrada, QString(nivel * 2, QLatin1Char(' ')) + sub.fileName(), dirCarpeta_);
        item->setData(RolCarpeta, sub.absoluteFilePath());
    }
    dirCarpeta_->setCurrentItem(actual);
}

void FrmUbicacion::dirCarpeta_Activada(QListWidgetItem* item) {
    // A queued call: the item may be gone if the list was refilled meanwhile.
    if (item && dirCarpeta_->row(item) >= 0) AbroCarpeta(item->data(RolCarpeta).toString());
}

void FrmUbicacion::cmdAceptar_Click() {
    // A full path, with a trailing separator only at the root.
    QString ruta = QDir::toNativeSeparators(carpeta_);
    if (QDir(carpeta_).isRoot() && !ruta.endsWith(QDir::separator())) ruta += QDir::separator();
    elegida_ = ruta.toStdString();
    accept();
}

}  // namespace tpx
