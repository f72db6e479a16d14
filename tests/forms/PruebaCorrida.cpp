// The print and preview run driven from the request window: copies, labels, locks, failures.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmIndLey.h"
#include "forms/SoporteVentanas.h"
#include "forms/Vantor.h"
#include "soporte/CupsPrivado.h"
#include "soporte/LeyesPrueba.h"

using namespace tpx;
using prueba::Contestador;
using prueba::EntornoVentanas;

namespace {

struct VentanaCorrida {
    explicit VentanaCorrida(int ley) : Frm(*PerfilLey::Buscar(ley), prueba::ProgramaDePrueba()), Informes(&Frm, &FrmIndLey::informeEjecutado) {
        Frm.show();
        Frm.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Frm));
    }
    QWidget* C(const char* n) { return Frm.findChild<QWidget*>(n); }
    void Pido(std::int64_t presen, int cuota, const char* boton) {
        for (const char* caja : {"MskPresen", "MskCuota"}) Frm.findChild<CajaMascara*>(caja)->clear();
        Frm.findChild<CajaMascara*>("MskPresen")->setFocus();
        QTest::keyClicks(C("MskPresen"), QString::number(presen));
        Frm.findChild<CajaMascara*>("MskCuota")->setFocus();
        QTest::keyClicks(C("MskCuota"), QString::number(cuota));
        QTest::mouseClick(qobject_cast<QPushButton*>(C(boton)), Qt::LeftButton);
    }
    bool Bloqueada() {
        bool algunaHabilitada = false;
        for (const char* n : {"CmdImprime", "CmdVistaPrevia", "MskPresen", "MskCuota"}) algunaHabilitada |= C(n)->isEnabled();
        return !algunaHabilitada;
    }
    QStringList Leyendas() const {
        QStringList l;
        for (const auto& s : Informes) l << s[0].toString();
        return l;
    }
    FrmIndLey Frm;
    QSignalSpy Informes;
};

std::vector<std::filesystem::path> Impresos(const EntornoVentanas& e) {
    std::vector<std::filesystem::path> r;
    std::error_code ec;
    for (const auto& a : std::filesystem::directory_iterator(e.Ruta() / "impresos", ec)) r.push_back(a.path());
    std::sort(r.begin(), r.end());
    return r;
}

std::string TextoPdf(const std::filesystem::path& pdf) {
    prueba::CarpetaTemporal tmp;
    std::string orden = "pdftotext '" + pdf.string() + "' '" + (tmp.Ruta() / "t.txt").string() + "'";
    if (std::system(orden.c_str()) != 0) return "<pdftotext falló>";
    return prueba::LeoArchivo(tmp.Ruta() / "t.txt");
}

class CorridaLey : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CorridaLey, VistaPreviaUnaCorridaEImpresionDosEnOrden) {
    EntornoVentanas e;
    e.FijoCamino(GetParam(), e.CarpetaLey(GetParam()));
    Contestador c;
    VentanaCorrida v(GetParam());

    v.Pido(tpx::Demo::PresNombreEnie, 2, "CmdVistaPrevia");
    ASSERT_EQ(v.Leyendas(), QStringList{" "});
    EXPECT_FALSE(v.Bloqueada());
    EXPECT_EQ(v.Frm.Valores().Ranuras[21].value_or(""), "fCopia=' '");
    EXPECT_FALSE(v.Frm.picPDF()->pixmap().isNull());  // the symbol went through the hidden picture box
    EXPECT_TRUE(Impresos(e).empty());

    // A print of the same request can follow at once: two runs, the agency's copy first.
    QTest::mouseClick(qobject_cast<QPushButton*>(v.C("CmdImprime")), Qt::LeftButton);
    EXPECT_EQ(v.Leyendas(), (QStringList{" ", "P/T.P.X.", "P/Contribuyente"}));
    EXPECT_TRUE(v.Bloqueada());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Both copies in one print job (here its file), the agency's first.
    const auto impresos = Impresos(e);
    ASSERT_EQ(impresos.size(), 1u);
    const std::string texto = TextoPdf(impresos[0]);
    ASSERT_NE(texto.find("P/T.P.X."), std::string::npos);
    EXPECT_LT(texto.find("P/T.P.X."), texto.find("P/Contribuyente"));
    EXPECT_NE(texto.find("P/Contribuyente"), std::string::npos);
    EXPECT_NE(texto.find("MUÑOZ JOSÉ MARÍA"), std::string::npos) << texto;

    // One row in Manchas, this coupon's.
    Resultado manchas = prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas");
    ASSERT_EQ(manchas.Filas(), 1u);
    EXPECT_EQ(manchas.Campo("NPRESEN").AEntero(), tpx::Demo::PresNombreEnie);
    EXPECT_EQ(manchas.Campo("barra").ATexto(), v.Frm.Valores().TextoBarra);
    EXPECT_TRUE(c.Mensajes.empty());
}

INSTANTIATE_TEST_SUITE_P(Leyes, CorridaLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

TEST(Corrida, FallaDeLaPlantillaInformaYNoGuardaNiBloquea) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    std::filesystem::remove(e.Ruta() / "SI404Tpx.json");
    Contestador c;
    VentanaCorrida v(4798);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_TRUE(c.Mensajes[0].Texto.contains("SI404Tpx.json")) << c.Mensajes[0].Texto.toStdString();
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    EXPECT_TRUE(v.Leyendas().isEmpty());
    EXPECT_FALSE(v.Bloqueada());  // nothing was printed: the request can be tried again
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas").Vacio());
}

// Both copies go out together: a print folder that fails takes neither, so nothing is on record
// and the request can be tried again whole (no copy would come out twice).
TEST(Corrida, FallaDeLaSalidaNoDejaNingunEjemplarAMedias) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    VentanaCorrida v(4798);
    const auto archivo = e.Ruta() / "no-es-carpeta";
    std::ofstream(archivo) << "x";
    prueba::ProgramaDePrueba().CarpetaImpresion = archivo;
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    EXPECT_TRUE(v.Leyendas().isEmpty());
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    EXPECT_TRUE(c.Mensajes[0].Texto.contains(QString::fromStdString(archivo.string()))) << c.Mensajes[0].Texto.toStdString();
    EXPECT_FALSE(v.Bloqueada());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas").Vacio());
    EXPECT_TRUE(prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Historial").Vacio());
}

// A print system that answers and has no queue (one that does not answer is told otherwise).
TEST(Corrida, SinImpresoraInstaladaNoBloquea) {
    prueba::CupsPrivado cups;
    if (!cups.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups.Motivo();
    EntornoVentanas e;
    e.FijoCamino(4884, e.Carpeta4884());
    prueba::ProgramaDePrueba().CarpetaImpresion.clear();  // to the system's printer, of which there is none
    Contestador c;
    VentanaCorrida v(4884);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("No hay ninguna impresora instalada."));
    EXPECT_FALSE(v.Bloqueada());
    EXPECT_TRUE(prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas").Vacio());
}

TEST(Corrida, LocalidadInexistenteTerminaConMensajeClaro) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    VentanaCorrida v(4798);
    v.Pido(tpx::Demo::PresLocalidadInexistente, 1, "CmdVistaPrevia");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_TRUE(c.Mensajes[0].Texto.contains("999999")) << c.Mensajes[0].Texto.toStdString();
    EXPECT_TRUE(v.Leyendas().isEmpty());
    EXPECT_FALSE(v.Bloqueada());
}

namespace {
// A run that has to tell the operator something halfway, as the encoder's "Falla" does.
class VentanaConAviso : public FrmIndLey {
public:
    using FrmIndLey::FrmIndLey;
    void Consulta(const QString& destino) override {
        QTimer::singleShot(0, this, [this] { cursorSobreElAviso = CursorActual(); });
        MuestroMensaje(this, QStringLiteral("Falla"), QMessageBox::Critical, QStringLiteral("Error"));
        cursorDespuesDelAviso = CursorActual();
        FrmIndLey::Consulta(destino);
    }
    static int CursorActual() { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1; }
    int cursorSobreElAviso = -2, cursorDespuesDelAviso = -2;
};
}  // namespace

// The hourglass belongs to the request window: a message box or the preview opened during
// the run take the normal pointer, and the run's end leaves no pointer of its own behind.
TEST(Corrida, PunteroNormalSobreLasVentanasQueAbreLaCorrida) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    VentanaConAviso v(PerfilLey::Ley4798(), e.Programa);
    Contestador c(&v);
    int cursorSobreLaVista = -2;
    c.OtraVentana = [&](QWidget* w) {
        cursorSobreLaVista = VentanaConAviso::CursorActual();
        qobject_cast<QDialog*>(w)->reject();
    };
    v.show();
    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    v.findChild<CajaMascara*>("MskPresen")->setFocus();
    QTest::keyClicks(v.findChild<CajaMascara*>("MskPresen"), QString::number(tpx::Demo::PresFinanciada));
    v.findChild<CajaMascara*>("MskCuota")->setFocus();
    QTest::keyClicks(v.findChild<CajaMascara*>("MskCuota"), "1");
    QTest::mouseClick(v.findChild<QPushButton*>("CmdVistaPrevia"), Qt::LeftButton);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("Falla"));
    EXPECT_EQ(v.cursorSobreElAviso, int(Qt::ArrowCursor));
    EXPECT_EQ(v.cursorDespuesDelAviso, int(Qt::WaitCursor));  // the run goes on holding the window
    EXPECT_EQ(cursorSobreLaVista, int(Qt::ArrowCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Print jobs as PDF files: the numbering goes on after the jobs already in the folder (of an
// earlier start of the program, say), never over them.
TEST(Corrida, ImpresionEnCarpetaSigueLaNumeracion) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    const auto carpeta = e.Ruta() / "impresos";
    std::filesystem::create_directories(carpeta);
    for (const char* n : {"impresion-1.pdf", "impresion-7.pdf", "impresion-x.pdf", "otro-12.pdf"})
        std::ofstream(carpeta / n) << "trabajo anterior " << n;
    Contestador c;
    VentanaCorrida v(4798);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    EXPECT_TRUE(c.Mensajes.empty());
    std::vector<std::string> nombres;
    for (const auto& a : Impresos(e)) nombres.push_back(a.filename().string());
    // Both copies in one file, as they go to a printer in one job.
    EXPECT_EQ(nombres, (std::vector<std::string>{"impresion-1.pdf", "impresion-7.pdf", "impresion-8.pdf",
                                                 "impresion-x.pdf", "otro-12.pdf"}));
    EXPECT_EQ(prueba::LeoArchivo(carpeta / "impresion-7.pdf"), "trabajo anterior impresion-7.pdf");
    const std::string texto = TextoPdf(carpeta / "impresion-8.pdf");
    EXPECT_NE(texto.find("P/T.P.X."), std::string::npos);
    EXPECT_NE(texto.find("P/Contribuyente"), std::string::npos);
}

// An installment already on record is printed again only when the operator says so; the
// question names when, who and where it went.
TEST(Corrida, CuotaYaImpresaPreguntaAntesDeImprimirla) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    VentanaCorrida v(4798);
    {
        Contestador c;
        v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
        EXPECT_TRUE(c.Mensajes.empty());
    }
    ASSERT_EQ(Impresos(e).size(), 1u);
    EXPECT_EQ(v.Frm.findChild<QLabel*>("LblEstado")->text(),
              QStringLiteral("2 ejemplares guardados en %1").arg(QString::fromStdString(Impresos(e)[0].string())));
    const auto ultima = UltimaCopia(*e.Programa.BaseDatos, 4798, tpx::Demo::PresFinanciada, 1);
    ASSERT_TRUE(ultima.has_value());
    const QStringList momento = QString::fromStdString(MomentoLocal(ultima->Momento)).split(' ');
    const QString pregunta = QStringLiteral("La cuota 1 de la presentación %1 ya se imprimió el %2 a las %3 (%4, %5). "
                                            "¿Imprimirla de nuevo?")
                                 .arg(tpx::Demo::PresFinanciada)
                                 .arg(momento[0], momento[1], QString::fromStdString(UsuarioActual()),
                                      QString::fromStdString(Impresos(e)[0].string()));
    // "No": nothing is printed, and the request can still be changed.
    QTest::mouseClick(qobject_cast<QPushButton*>(v.C("CmdNew")), Qt::LeftButton);
    {
        Contestador c;
        v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_EQ(c.Mensajes[0].Texto, pregunta);
        EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));  // as every box of the window
        EXPECT_EQ(c.Mensajes[0].Botones, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(Impresos(e).size(), 1u);
    EXPECT_FALSE(v.Bloqueada());
    // Another installment is not asked about.
    {
        Contestador c;
        v.Pido(tpx::Demo::PresFinanciada, 2, "CmdImprime");
        EXPECT_TRUE(c.Mensajes.empty()) << c.Mensajes[0].Texto.toStdString();
    }
    EXPECT_EQ(Impresos(e).size(), 2u);
    // "Sí": printed again and on record again.
    QTest::mouseClick(qobject_cast<QPushButton*>(v.C("CmdNew")), Qt::LeftButton);
    QString preguntada;
    QTimer respondo;
    QObject::connect(&respondo, &QTimer::timeout, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caja || !caja->button(QMessageBox::Yes)) return;
        preguntada = caja->text();
        caja->button(QMessageBox::Yes)->click();
    });
    respondo.start(10);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    respondo.stop();
    EXPECT_EQ(preguntada, pregunta);
    EXPECT_EQ(Impresos(e).size(), 3u);
    int filas = 0;
    RecorroHistorial(*e.Programa.BaseDatos, {}, [&](const CopiaEmitida&) { ++filas; });
    EXPECT_EQ(filas, 6);
}

// With the office's server away, an installment not on this PC's register is printed as ever, and
// the status line says that no other counter's copies could be checked.
TEST(Corrida, ServidorAusenteLaLineaDeEstadoDiceQueNoSeComprobo) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    e.Programa.BaseDatos->Ejecutar("INSERT INTO RegistroServidor (nId, cConexion) VALUES (1, ?)",
                                   {Valor("host=" + (e.Ruta() / "sin-servidor").string() + " dbname=tpx")});
    VentanaCorrida v(4798);
    {
        Contestador c;
        v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
        EXPECT_TRUE(c.Mensajes.empty());
    }
    ASSERT_EQ(Impresos(e).size(), 1u);
    const QString estado = v.Frm.findChild<QLabel*>("LblEstado")->text();
    EXPECT_TRUE(estado.startsWith(QStringLiteral("2 ejemplares guardados en %1 2 ejemplares esperan en esta PC")
                                      .arg(QString::fromStdString(Impresos(e)[0].string()))))
        << estado.toStdString();
    EXPECT_TRUE(estado.endsWith(QStringLiteral(" El servidor del registro no respondió antes de imprimir: no se "
                                               "comprobó si otra PC ya había impreso esta cuota.")))
        << estado.toStdString();
    // A preview says nothing of it.
    QTest::mouseClick(qobject_cast<QPushButton*>(v.C("CmdNew")), Qt::LeftButton);
    {
        Contestador c;
        v.Pido(tpx::Demo::PresFinanciada, 2, "CmdVistaPrevia");
    }
    EXPECT_FALSE(v.Frm.findChild<QLabel*>("LblEstado")->text().contains(QStringLiteral("no se comprobó")));
}

namespace {

// The window printing to the system's default printer, through a CUPS scheduler of the test's own.
class CorridaCups : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cups_.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups_.Motivo();
        e_.FijoCamino(4884, e_.Carpeta4884());
        prueba::ProgramaDePrueba().CarpetaImpresion.clear();  // to the print system
    }
    std::string TextoTrabajo(int numero) {
        prueba::CarpetaTemporal t;
        std::ofstream(t.Ruta() / "d.pdf", std::ios::binary) << cups_.Documento(numero);
        return TextoPdf(t.Ruta() / "d.pdf");
    }
    bool ManchasVacia() { return prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas").Vacio(); }
    prueba::CupsPrivado cups_;
    EntornoVentanas e_;
};

struct CasoColaVentana {
    const char* Nombre;
    std::function<bool(prueba::CupsPrivado&)> Preparo;
    std::vector<QString> Mensaje;  // what the one message must say
};

void PrintTo(const CasoColaVentana& c, std::ostream* os) { *os << c.Nombre; }

class CorridaColaQueNoImprime : public CorridaCups, public ::testing::WithParamInterface<CasoColaVentana> {};

}  // namespace

TEST_F(CorridaCups, ColaQueAceptaTomaLasDosCopiasYBloquea) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    Contestador c;
    VentanaCorrida v(4884);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    EXPECT_TRUE(c.Mensajes.empty()) << (c.Mensajes.empty() ? "" : c.Mensajes[0].Texto.toStdString());
    EXPECT_EQ(v.Leyendas(), (QStringList{"P/T.P.X.", "P/Contribuyente"}));
    EXPECT_TRUE(v.Bloqueada());
    // Both copies in one job: the print system takes them together or not at all.
    const auto trabajos = cups_.Trabajos();
    ASSERT_EQ(trabajos.size(), 1u);
    const std::string texto = TextoTrabajo(trabajos[0].Numero);
    EXPECT_NE(texto.find("P/T.P.X."), std::string::npos);
    EXPECT_NE(texto.find("P/Contribuyente"), std::string::npos);
    EXPECT_FALSE(ManchasVacia());
    // The status line says where the copies went.
    EXPECT_EQ(v.Frm.findChild<QLabel*>("LblEstado")->text(),
              QStringLiteral("2 ejemplares enviados a Caja_1, trabajo %1").arg(trabajos[0].Numero));
}

// A queue that stops taking jobs as soon as the agency's copy is told: the taxpayer's copy
// went in the same job, so both are out, on record and told; nothing is left to print again.
TEST_F(CorridaCups, ColaQueSeCierraTrasElPrimerEjemplarYaTieneLosDos) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    Contestador c;
    VentanaCorrida v(4884);
    QObject::connect(&v.Frm, &FrmIndLey::informeEjecutado,
                     [&] { cups_.Administro({"cupsreject", "-r", "Bandeja abierta", "Caja_1"}); });
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    EXPECT_EQ(v.Leyendas(), (QStringList{"P/T.P.X.", "P/Contribuyente"}));
    EXPECT_TRUE(c.Mensajes.empty()) << (c.Mensajes.empty() ? "" : c.Mensajes[0].Texto.toStdString());
    EXPECT_TRUE(v.Bloqueada());
    ASSERT_EQ(cups_.Trabajos().size(), 1u);
    EXPECT_EQ(v.Frm.findChild<QLabel*>("LblEstado")->text(),
              QStringLiteral("2 ejemplares enviados a Caja_1, trabajo %1").arg(cups_.Trabajos()[0].Numero));
}

// A queue that will not print: one message naming it and the reason, nothing stored, nothing
// sent, and the window free to try again.
TEST_P(CorridaColaQueNoImprime, AvisaNoGuardaYNoBloquea) {
    ASSERT_TRUE(GetParam().Preparo(cups_));
    Contestador c;
    VentanaCorrida v(4884);
    v.Pido(tpx::Demo::PresFinanciada, 1, "CmdImprime");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    for (const QString& m : GetParam().Mensaje) EXPECT_TRUE(c.Mensajes[0].Texto.contains(m)) << c.Mensajes[0].Texto.toStdString();
    EXPECT_TRUE(v.Leyendas().isEmpty());
    EXPECT_FALSE(v.Bloqueada());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(ManchasVacia());
    EXPECT_TRUE(cups_.Trabajos().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Colas, CorridaColaQueNoImprime,
    ::testing::Values(
        CasoColaVentana{"Rechaza",
                        [](prueba::CupsPrivado& c) {
                            return c.AgregoCola("Caja_1", true) &&
                                   c.Administro({"cupsreject", "-r", "Sin papel en la bandeja", "Caja_1"});
                        },
                        {"La impresora Caja_1 no acepta trabajos", "Sin papel en la bandeja"}},
        CasoColaVentana{"Detenida",
                        [](prueba::CupsPrivado& c) {
                            return c.AgregoCola("Caja_1", true) && c.Administro({"cupsdisable", "Caja_1"});
                        },
                        {"La impresora Caja_1 está detenida: está en pausa."}},
        CasoColaVentana{"SinPredeterminada", [](prueba::CupsPrivado& c) { return c.AgregoCola("Caja_1", false); },
                        {"No hay una impresora predeterminada."}}),
    [](const auto& info) { return std::string(info.param.Nombre); });
