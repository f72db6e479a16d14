/*
 * Writes the dBASE tables of one law into a temporary folder, from the plan, detail rows and taxes
 * a test gives, and links a local database to them. The constructor writes the tables first, then
 * creates, opens and links the database. Reescribo can run again later: it replaces the tables in
 * the same folder while the database stays open, and remembers the new plan. Requests built
 * afterwards take their plan and installment numbers from that last plan, so a test changes the
 * data and asks again through the same object.
 */
#include "Moratoria.h"
// GCC 12 reports a false "maybe uninitialized" inside std::variant for the row initialisers below.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "db/EscritorDbf.h"
#include "ley/Solicitud.h"

using namespace tpx;

namespace prueba {

Moratoria::Moratoria(const PerfilLey& perfil, const Plan& plan, const std::vector<Detalle>& detalle,
                     const std::vector<Tributo>& tributos)
    : perfil_(perfil), plan_(plan) {
    Reescribo(plan, detalle, tributos);
    BaseDatos::Crear(carpeta_.Ruta() / "Marbeq.db");
    // base_ is the last member declared, so it is destroyed first: the database goes before the
    // folder that holds its file.
    base_ = BaseDatos::Abrir(carpeta_.Ruta() / "Marbeq.db");
    std::string ruta;
    CargoCamino(*base_, perfil, ruta);
    std::string texto = (carpeta_.Ruta() / "sistema").string();
    // A refused link stops the test here, instead of letting it run on with no tables behind it.
    if (!VinculoCarpeta(*base_, perfil, texto, ruta)) throw std::runtime_error("no se pudo vincular la moratoria de prueba");
}

// The plan is kept before anything is written, so Solicitud asks for the numbers now in the files.
void Moratoria::Reescribo(const Plan& plan, const std::vector<Detalle>& detalle, const std::vector<Tributo>& tributos) {
    plan_ = plan;
    const PerfilLey& perfil = perfil_;
    const auto datos = carpeta_.Ruta() / "sistema" / "Datos";
    std::filesystem::create_directories(datos);
    const std::string z = perfil.PrefijoTablas;
    // The perceptions column is in the detail only where the law takes perceptions off.
    const bool percepciones = perfil.RestoPercepciones;
    {
        // Each writer lives in its own block and is destroyed before the next table is begun.
        EscritorDbf pres(datos / (z + "Pres.dbf"),
                         {{"NPRESEN", 'N', 8}, {"NCODPAGO", 'N', 2}, {"NCUIT", 'N', 11}, {"NCTACTE", 'N', 11},
                          {"CAPYNOM", 'C', 40}, {"CNOMCALLE", 'C', 30}, {"NNRODOM", 'N', 6}, {"CPISODOM", 'C', 4},
                          {"CDEPTODOM", 'C', 4}, {"CBARRIODOM", 'C', 25}, {"NCODLOC", 'N', 6},
                          {"NINTERES", 'N', 14, 2}, {"NDEUDTOTAL", 'N', 14, 2}, {"NIMPCTASIN", 'N', 14, 2}});
        pres.Agregar({Valor(plan.Presentacion), Valor(plan.CodPago), plan.Cuit, plan.CtaCte, Valor(plan.Nombre), Valor(plan.Calle),
                      plan.NroDom, Valor(plan.Piso), Valor(plan.Depto), Valor(plan.Barrio), Valor(plan.CodLoc),
                      Valor(plan.Interes), Valor(plan.DeudTotal), Valor(plan.ImpCtaSin)});
    }
    {
        EscritorDbf cuo(datos / (z + "Cuo.dbf"), {{"NPRESEN", 'N', 8}, {"NCUOTA", 'N', 3}, {"FVENCIM", 'D', 8}});
        // Without ConCuota the table still exists with its columns but has no records.
        if (plan.ConCuota) cuo.Agregar({Valor(plan.Presentacion), Valor(plan.Cuota), plan.Vencimiento});
    }
    { EscritorDbf ruvi(datos / (z + "Ruvi.dbf"), {{"NPRESEN", 'N', 8}, {"NCUOTA", 'N', 3}}); }
    {
        EscritorDbf loca(datos / (z + "Loca.dbf"),
                         {{"NCODLOC", 'N', 6}, {"CNOMLOC", 'C', 30}, {"CNOMPROV", 'C', 20}, {"NCODPOST", 'N', 6}});
        // Code 5 is also the default CodLoc of a Plan; a plan with another code finds no locality
        // here.
        loca.Agregar({Valor(5), Valor("Loc"), Valor("Prov"), Valor(3500)});
    }
    {
        std::vector<CampoDbf> campos{{"NPRESEN", 'N', 8},       {"CCODIMPUES", 'C', 3},   {"NIMPUESDEC", 'N', 14, 2},
                                     {"NRETENDEC", 'N', 14, 2}, {"NPAGCTADEC", 'N', 14, 2}};
        if (percepciones) campos.push_back({"NPERCEPDEC", 'N', 14, 2});
        campos.insert(campos.end(), {{"NACTUALPAR", 'N', 14, 2}, {"NINTRESPAR", 'N', 14, 2}, {"CCODACTUAC", 'C', 3}});
        EscritorDbf det(datos / (z + "Det.dbf"), campos);
        for (const auto& d : detalle) {
            std::vector<Valor> fila{Valor(plan.Presentacion), Valor(d.Impuesto), Valor(d.Declarado),
                                    Valor(d.Retenciones), Valor(d.Pagos)};
            // The value goes in at the place its column took above, sixth of nine; without it,
            // columns and row both have eight.
            if (percepciones) fila.push_back(Valor(d.Percepciones));
            fila.insert(fila.end(), {Valor(d.Actualizacion), Valor(d.Resarcitorio), Valor(d.CodActuac)});
            det.Agregar(fila);
        }
    }
    {
        EscritorDbf trib(datos / (z + "Trib.dbf"), {{"CCODTRIBU", 'C', 3}, {"CTIPTRIBU", 'C', 1}, {"NLINEADISC", 'N', 2}});
        for (const auto& t : tributos) trib.Agregar({Valor(t.Codigo), Valor(t.Tipo), t.Linea});
    }
}

// The day comes from the caller, not from the clock: by default 1 March 2001, two weeks before the
// default due date.
SolicitudCupon Moratoria::Solicitud(bool conInteres, Fecha hoy) {
    return SolicitudCupon{.Base = *base_,
                          .Perfil = perfil_,
                          .Presentacion = plan_.Presentacion,
                          .Cuota = plan_.Cuota,
                          .CarpetaPrograma = carpeta_.Ruta(),
                          .ConInteres = conInteres,
                          .Hoy = hoy};
}

void CorroCupon(const SolicitudCupon& s, ValoresCupon& v) {
    Consulta(s, v, "P", [](const DatosInforme&) {});
}

}  // namespace prueba
