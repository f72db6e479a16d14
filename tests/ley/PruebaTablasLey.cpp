// The layouts of each law's six files and the columns the coupon reads, over real .dbf files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/Error.h"
#include "db/BaseDatos.h"
#include "db/EscritorDbf.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

constexpr TablaLey LasSeis[] = {TablaLey::Pres, TablaLey::Cuo, TablaLey::Ruvi,
                                TablaLey::Loca, TablaLey::Det, TablaLey::Trib};

bool MismoNombre(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// The six files of a law written empty from `campos` into a system folder, attached to a fresh
// local database as the request window does.
class SistemaEscrito {
public:
    explicit SistemaEscrito(const PerfilLey& perfil) : perfil_(perfil) {}

    void Escribo(TablaLey tabla, std::vector<CampoDbf> campos) {
        const auto datos = tmp_.Ruta() / "sistema" / "Datos";
        std::filesystem::create_directories(datos);
        EscritorDbf(datos / (perfil_.PrefijoTablas + SufijoTabla(tabla) + ".dbf"), std::move(campos)).Cerrar();
    }

    BaseDatos& Vinculo() {
        BaseDatos::Crear(tmp_.Ruta() / "Marbeq.db");
        base_ = BaseDatos::Abrir(tmp_.Ruta() / "Marbeq.db");
        std::string ruta, texto = (tmp_.Ruta() / "sistema").string();
        CargoCamino(*base_, perfil_, ruta);
        if (!VinculoCarpeta(*base_, perfil_, texto, ruta)) throw std::runtime_error("no se pudo vincular");
        return *base_;
    }

    std::string Archivo(TablaLey tabla) const {
        return (tmp_.Ruta() / "sistema" / "Datos" / (perfil_.PrefijoTablas + SufijoTabla(tabla) + ".dbf")).string();
    }

private:
    const PerfilLey& perfil_;
    prueba::CarpetaTemporal tmp_;
    std::unique_ptr<BaseDatos> base_;
};

class TablasDeLaLey : public ::testing::TestWithParam<int> {
protected:
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
};

// Every column the coupon reads is a field of the law's file with a type the coupon accepts:
// a column read that the law's system does not write would refuse every coupon.
TEST_P(TablasDeLaLey, CadaColumnaLeidaEstaEnSuArchivo) {
    for (const auto& [tabla, columnas] : ColumnasLeidas(Perfil())) {
        const auto campos = CamposDeTabla(Perfil(), tabla);
        for (std::string_view columna : columnas) {
            auto campo = std::find_if(campos.begin(), campos.end(),
                                      [&](const CampoDbf& c) { return MismoNombre(c.Nombre, columna); });
            ASSERT_NE(campo, campos.end()) << SufijoTabla(tabla) << "." << columna;
            EXPECT_NE(TiposAdmitidos(columna).find(campo->Tipo), std::string_view::npos)
                << SufijoTabla(tabla) << "." << columna << " de tipo " << campo->Tipo;
        }
    }
    // The equality lookups are on columns the coupon reads.
    for (const auto& anticipada : ColumnasDelCupon(Perfil())) {
        bool leida = false;
        for (const auto& [tabla, columnas] : ColumnasLeidas(Perfil()))
            if (Perfil().PrefijoTablas + SufijoTabla(tabla) == anticipada.Tabla)
                for (std::string_view c : columnas) leida = leida || MismoNombre(c, anticipada.Columna);
        EXPECT_TRUE(leida) << anticipada.Tabla << "." << anticipada.Columna;
    }
}

// The perceptions column belongs to the law that takes perceptions off the balances: the
// other law's files never have it, and its coupon never reads it.
TEST_P(TablasDeLaLey, PercepcionesSoloDondeSeRestan) {
    auto tiene = [](const auto& lista, auto nombre) {
        return std::any_of(lista.begin(), lista.end(), [&](const auto& x) { return MismoNombre(nombre(x), "NPERCEPDEC"); });
    };
    const auto det = CamposDeTabla(Perfil(), TablaLey::Det);
    EXPECT_EQ(tiene(det, [](const CampoDbf& c) { return std::string_view(c.Nombre); }), Perfil().RestoPercepciones);
    for (const auto& [tabla, columnas] : ColumnasLeidas(Perfil()))
        EXPECT_EQ(tiene(columnas, [](std::string_view c) { return c; }), tabla == TablaLey::Det && Perfil().RestoPercepciones)
            << SufijoTabla(tabla);
    EXPECT_EQ(Perfil().NumeroLey == 4884, Perfil().RestoPercepciones);
}

// Files written as the layouts say pass the structure check; each column read turned into a
// wrong type is refused, naming the file, the column and the type found.
TEST_P(TablasDeLaLey, EstructuraVerificadaCampoPorCampo) {
    {
        SistemaEscrito s(Perfil());
        for (TablaLey t : LasSeis) s.Escribo(t, CamposDeTabla(Perfil(), t));
        EXPECT_NO_THROW(VerificoEstructura(s.Vinculo(), Perfil()));
    }
    for (const auto& [tabla, columnas] : ColumnasLeidas(Perfil())) {
        for (std::string_view columna : columnas) {
            SCOPED_TRACE(std::string(SufijoTabla(tabla)) + "." + std::string(columna));
            SistemaEscrito s(Perfil());
            char otro = 'C';
            for (TablaLey t : LasSeis) {
                auto campos = CamposDeTabla(Perfil(), t);
                if (t == tabla)
                    for (auto& c : campos)
                        if (MismoNombre(c.Nombre, columna)) {
                            otro = c.Tipo == 'C' ? 'N' : 'C';
                            c = CampoDbf{c.Nombre, otro, 8, 0};
                        }
                s.Escribo(t, campos);
            }
            BaseDatos& base = s.Vinculo();
            try {
                VerificoEstructura(base, Perfil());
                ADD_FAILURE() << "no se rehusó";
            } catch (const ErrorTpx& e) {
                EXPECT_EQ(std::string(e.what()).rfind("El archivo " + s.Archivo(tabla) + " tiene el campo " +
                                                          std::string(columna) + " de tipo " + std::string(1, otro) +
                                                          ", y este programa lo lee como ",
                                                      0),
                          0u)
                    << e.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Leyes, TablasDeLaLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

}  // namespace
