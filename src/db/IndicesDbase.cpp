#include "db/IndicesDbase.h"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace tpx {
namespace {

std::atomic<unsigned long long> indicesConstruidos{0};

// Groups (key, record) pairs into the index. The moratorium system writes its files in key
// order, so the keys usually arrive sorted and go straight into the index; only on the first
// key out of order are the pairs collected and sorted.
template <class Clave>
class Agrupador {
public:
    Agrupador(std::vector<Clave>& claves, IndiceDbf& ind, std::uint32_t total) : claves_(claves), ind_(ind) {
        ind_.Registros.reserve(total);
    }
    void Agrego(Clave k, std::uint32_t n) {
        if (ordenado_) {
            if (claves_.empty() || claves_.back() < k) {
                claves_.push_back(std::move(k));
                ind_.Inicio.push_back(static_cast<std::uint32_t>(ind_.Registros.size()));
                ind_.Registros.push_back(n);
                return;
            }
            if (claves_.back() == k) {
                ind_.Registros.push_back(n);
                return;
            }
            Desordeno();
        }
        pares_.emplace_back(std::move(k), n);
    }
    void Termino() {
        if (!ordenado_) {
            std::sort(pares_.begin(), pares_.end());
            for (std::size_t i = 0; i < pares_.size(); ++i) {
                if (claves_.empty() || !(pares_[i].first == claves_.back())) {
                    claves_.push_back(std::move(pares_[i].first));
                    ind_.Inicio.push_back(static_cast<std::uint32_t>(i));
                }
                ind_.Registros.push_back(pares_[i].second);
            }
            std::vector<std::pair<Clave, std::uint32_t>>().swap(pares_);
        }
        ind_.Inicio.push_back(static_cast<std::uint32_t>(ind_.Registros.size()));
        claves_.shrink_to_fit();
        ind_.Inicio.shrink_to_fit();
        ind_.Registros.shrink_to_fit();
    }

private:
    void Desordeno() {
        ordenado_ = false;
        pares_.reserve(ind_.Registros.capacity());
        for (std::size_t i = 0; i < claves_.size(); ++i) {
            const std::size_t fin = i + 1 < claves_.size() ? ind_.Inicio[i + 1] : ind_.Registros.size();
            for (std::size_t j = ind_.Inicio[i]; j < fin; ++j) pares_.emplace_back(claves_[i], ind_.Registros[j]);
        }
        claves_.clear();
        ind_.Inicio.clear();
        ind_.Registros.clear();
    }

    std::vector<Clave>& claves_;
    IndiceDbf& ind_;
    bool ordenado_ = true;
    std::vector<std::pair<Clave, std::uint32_t>> pares_;
};

std::string ClaveTexto(const Valor& v) {
    if (v.EsFecha()) return std::get<Fecha>(v.Variante_()).Iso();
    return std::get<std::string>(v.Variante_());
}

// The common shapes of a number field ("  -123", " 45.60", blanks) read without the general
// path; false for anything else, which the reader then judges (overflow stars, errors).
// mantissa / 10^decimals is the correctly rounded double, the same the reader gives.
bool NumeroRapido(std::string_view b, bool& nulo, double& v) {
    std::size_t i = 0, n = b.size();
    while (i < n && b[i] == ' ') ++i;
    while (n > i && b[n - 1] == ' ') --n;
    nulo = i == n;
    if (nulo) return true;
    bool negativo = false;
    if (b[i] == '-' || b[i] == '+') negativo = b[i++] == '-';
    std::int64_t m = 0;
    int digitos = 0, fraccion = -1;
    for (; i < n; ++i) {
        const char c = b[i];
        if (c >= '0' && c <= '9') {
            m = m * 10 + (c - '0');
            if (++digitos > 15) return false;  // beyond 2^53 the reader decides
            if (fraccion >= 0) ++fraccion;
        } else if (c == '.' && fraccion < 0) {
            fraccion = 0;
        } else {
            return false;
        }
    }
    if (digitos == 0) return false;
    static constexpr double Potencias[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    v = static_cast<double>(m);  // exact: up to 15 digits
    if (fraccion > 0) v /= Potencias[fraccion];
    if (negativo) v = -v;
    return true;
}

std::shared_ptr<const IndiceDbf> ConstruyoIndice(const LectorDbf& lector, std::size_t campo) {
    auto ind = std::make_shared<IndiceDbf>();
    ind->Firma = lector.Firma();
    const CampoDbf& c = lector.Campos()[campo];
    ind->Numerico = c.EsNumero() || c.Tipo == 'L';
    BloqueDbf bloque;
    const std::uint32_t total = lector.Registros();
    if (ind->Numerico) {
        Agrupador<double> grupos(ind->ClavesNumero, *ind, total);
        for (std::uint32_t n = 0; n < total; ++n) {
            const char* r = lector.Registro(n, bloque, true);
            if (!r) continue;
            bool nulo = false;
            double d = 0;
            if (c.EsNumero() && NumeroRapido(std::string_view(r + c.Desplazamiento, c.Longitud), nulo, d)) {
                if (!nulo) grupos.Agrego(d, n);
                continue;
            }
            Valor v = lector.Campo(r, campo, n);
            if (v.EsEntero()) grupos.Agrego(static_cast<double>(std::get<std::int64_t>(v.Variante_())), n);
            else if (v.EsDoble()) grupos.Agrego(std::get<double>(v.Variante_()), n);
        }
        grupos.Termino();
    } else {
        Agrupador<std::string> grupos(ind->ClavesTexto, *ind, total);
        for (std::uint32_t n = 0; n < total; ++n) {
            const char* r = lector.Registro(n, bloque, true);
            if (!r) continue;
            Valor v = lector.Campo(r, campo, n);
            if (v.EsTexto() || v.EsFecha()) grupos.Agrego(ClaveTexto(v), n);
        }
        grupos.Termino();
    }
    ind->HechoEn = std::this_thread::get_id();
    ++indicesConstruidos;
    return ind;
}

using IndiceListo = std::shared_future<std::shared_ptr<const IndiceDbf>>;
using PromesaIndice = std::promise<std::shared_ptr<const IndiceDbf>>;

// An index of one version of a file, built or being built (a statement that needs it waits).
struct EntradaIndice {
    FirmaArchivo Firma;
    IndiceListo Listo;
};

std::mutex mutexIndices;
std::map<std::string, EntradaIndice> indices;  // path + "\n" + field name

std::string ClaveIndice(const LectorDbf& lector, std::size_t campo) {
    return lector.Archivo().string() + "\n" + lector.Campos()[campo].Nombre;
}

// Builds the index into `promesa`; a failed build is not kept, so the next statement tries again.
std::shared_ptr<const IndiceDbf> ConstruyoEn(PromesaIndice& promesa, const LectorDbf& lector, std::size_t campo) {
    try {
        auto ind = ConstruyoIndice(lector, campo);
        promesa.set_value(ind);
        return ind;
    } catch (...) {
        promesa.set_exception(std::current_exception());
        std::lock_guard<std::mutex> l(mutexIndices);
        auto it = indices.find(ClaveIndice(lector, campo));
        if (it != indices.end() && it->second.Firma == lector.Firma()) indices.erase(it);
        throw;
    }
}

// The index of `campo` for the reader's version of the file, kept or being built; when there is
// none, `promesa` stands for it from now on and the caller builds it.
std::optional<IndiceListo> ReservoIndice(const LectorDbf& lector, std::size_t campo, PromesaIndice& promesa) {
    std::lock_guard<std::mutex> l(mutexIndices);
    auto it = indices.find(ClaveIndice(lector, campo));
    if (it != indices.end() && it->second.Firma == lector.Firma()) return it->second.Listo;
    indices[ClaveIndice(lector, campo)] = {lector.Firma(), promesa.get_future().share()};
    return std::nullopt;
}

}  // namespace

RegistrosDeClave IndiceDbf::Busco(double clave) const {
    auto it = std::lower_bound(ClavesNumero.begin(), ClavesNumero.end(), clave);
    if (!Numerico || it == ClavesNumero.end() || *it != clave) return {};
    const auto k = static_cast<std::size_t>(it - ClavesNumero.begin());
    return {Registros.data() + Inicio[k], Registros.data() + Inicio[k + 1]};
}

RegistrosDeClave IndiceDbf::Busco(std::string_view clave) const {
    auto it = std::lower_bound(ClavesTexto.begin(), ClavesTexto.end(), clave,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    if (Numerico || it == ClavesTexto.end() || *it != clave) return {};
    const auto k = static_cast<std::size_t>(it - ClavesTexto.begin());
    return {Registros.data() + Inicio[k], Registros.data() + Inicio[k + 1]};
}

namespace {

template <class Clave, class Cota>
RegistrosDeClave Tramo(const IndiceDbf& ind, const std::vector<Clave>& claves, const Cota* desde, const Cota* hasta) {
    const auto primera = desde ? std::lower_bound(claves.begin(), claves.end(), *desde,
                                                  [](const Clave& a, const Cota& b) { return a < b; })
                               : claves.begin();
    const auto ultima = hasta ? std::upper_bound(claves.begin(), claves.end(), *hasta,
                                                 [](const Cota& a, const Clave& b) { return a < b; })
                              : claves.end();
    if (primera >= ultima) return {};
    const auto k = static_cast<std::size_t>(primera - claves.begin());
    const auto fin = static_cast<std::size_t>(ultima - claves.begin());
    return {ind.Registros.data() + ind.Inicio[k], ind.Registros.data() + ind.Inicio[fin]};
}

}  // namespace

RegistrosDeClave IndiceDbf::Entre(const double* desde, const double* hasta) const {
    if (!Numerico) return {};
    return Tramo(*this, ClavesNumero, desde, hasta);
}

RegistrosDeClave IndiceDbf::Entre(const std::string_view* desde, const std::string_view* hasta) const {
    if (Numerico) return {};
    return Tramo(*this, ClavesTexto, desde, hasta);
}

// The index kept, the one being built (waited for), or built now, outside the lock so a slow
// file does not hold up other tables.
std::shared_ptr<const IndiceDbf> IndiceDe(const LectorDbf& lector, std::size_t campo) {
    PromesaIndice promesa;
    if (auto enCurso = ReservoIndice(lector, campo, promesa)) return enCurso->get();
    return ConstruyoEn(promesa, lector, campo);
}

std::shared_ptr<const IndiceDbf> IndiceHecho(const LectorDbf& lector, std::size_t campo) {
    std::optional<IndiceListo> listo;
    {
        std::lock_guard<std::mutex> l(mutexIndices);
        auto it = indices.find(ClaveIndice(lector, campo));
        if (it == indices.end() || !(it->second.Firma == lector.Firma())) return nullptr;
        listo = it->second.Listo;
    }
    return listo->get();
}

struct IndicesAnticipados::Trabajo {
    std::shared_ptr<const LectorDbf> Lector;
    std::size_t Campo;
    PromesaIndice Promesa;
};

IndicesAnticipados::IndicesAnticipados(const std::vector<PedidoIndice>& pedidos) {
    for (const auto& p : pedidos) {
        auto t = std::make_unique<Trabajo>(Trabajo{p.Lector, p.Campo, {}});
        if (!ReservoIndice(*t->Lector, t->Campo, t->Promesa)) trabajos_.push_back(std::move(t));  // else kept or under way
    }
    if (trabajos_.empty()) return;
    // The largest files first, so the last one to finish is a small one.
    std::stable_sort(trabajos_.begin(), trabajos_.end(),
                     [](const auto& a, const auto& b) { return a->Lector->Registros() > b->Lector->Registros(); });
    const std::size_t nucleos = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    try {
        for (std::size_t i = 0; i < std::min(nucleos, trabajos_.size()); ++i)
            obreros_.emplace_back([this] { AtiendoCola(); });
    } catch (const std::system_error&) {
        // No thread to spare: the reserved indexes must still be built, or their statements
        // would wait for ever.
        if (obreros_.empty()) AtiendoCola();
    }
}

void IndicesAnticipados::AtiendoCola() {
    for (std::size_t k; (k = siguiente_++) < trabajos_.size();) {
        Trabajo& t = *trabajos_[k];
        try {
            ConstruyoEn(t.Promesa, *t.Lector, t.Campo);
        } catch (...) {
            // Kept in the promise: the statement waiting for it reports it.
        }
    }
}

IndicesAnticipados::~IndicesAnticipados() {
    for (auto& o : obreros_) o.join();
}

std::vector<std::thread::id> IndicesAnticipados::Obreros() const {
    std::vector<std::thread::id> ids;
    for (const auto& o : obreros_) ids.push_back(o.get_id());
    return ids;
}

unsigned long long IndicesConstruidos() { return indicesConstruidos.load(); }

}  // namespace tpx
