// Converts the weights of a 128-value face descriptor network stored as a
// weights manifest (JSON: tensor names, shapes, 8-bit quantisation) with its
// binary shard into dlib's serialised model file for FaceDescriptorNet.
//
//   face_model_convert <manifest.json> <weights.bin> <out.dat>
//
// The manifest lists, input first, for each of the 29 convolutions its
// filters [h, w, in, out], bias [out] and the per-channel scale weights and
// biases, then the final fully connected matrix [256, 128]. Exit status 0
// when the model file was written.

#include "face/FaceDescriptorNet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One weight array in the manifest's own axis order, with the last axis running fastest. 8-bit
// values are already expanded to floats, and the number of values is the product of the shape.
struct Tensor {
    std::vector<int> shape;
    std::vector<float> values;
};

// Tensors carry no offsets: each one starts in the binary where the previous one ended, so they
// must be read strictly in manifest order. The names go into `order` as well, because the map
// sorts them and loses the input-first sequence.
bool readManifest(const QString& manifestPath, const QString& binPath, std::map<std::string, Tensor>& out,
                  std::vector<std::string>& order)
{
    QFile mf(manifestPath);
    if (!mf.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot open " << manifestPath.toStdString() << "\n";
        return false;
    }
    // Malformed JSON gives a null document, which fails the isArray() test below.
    const QJsonDocument doc = QJsonDocument::fromJson(mf.readAll());
    QFile bf(binPath);
    if (!doc.isArray() || !bf.open(QIODevice::ReadOnly)) {
        std::cerr << "bad manifest or missing weights file\n";
        return false;
    }
    const QByteArray bin = bf.readAll();
    qint64 pos = 0;
    for (const QJsonValue& group : doc.array()) {
        for (const QJsonValue& wv : group.toObject().value(QLatin1String("weights")).toArray()) {
            const QJsonObject w = wv.toObject();
            Tensor t;
            // Starting at 1 gives a tensor with an empty shape one value. A shape of [3, 3, 3, 32]
            // gives 864 values: 864 bytes when quantised, 3456 as floats.
            size_t count = 1;
            for (const QJsonValue& d : w.value(QLatin1String("shape")).toArray()) {
                t.shape.push_back(d.toInt());
                count *= size_t(d.toInt());
            }
            t.values.resize(count);
            // A missing entry reads as an empty object, which selects the plain float branch.
            const QJsonObject q = w.value(QLatin1String("quantization")).toObject();
            if (!q.isEmpty()) {
                if (q.value(QLatin1String("dtype")).toString() != QLatin1String("uint8")) {
                    std::cerr << "unsupported quantisation\n";
                    return false;
                }
                if (pos + qint64(count) > bin.size())
                    return false;
                const double scale = q.value(QLatin1String("scale")).toDouble();
                const double min = q.value(QLatin1String("min")).toDouble();
                // Each byte is mapped back linearly: with scale 0.01 and min -1, byte 0 becomes -1
                // and byte 255 becomes 1.55.
                for (size_t i = 0; i < count; ++i)
                    t.values[i] = float(double(quint8(bin[int(pos + qint64(i))])) * scale + min);
                pos += qint64(count);
            } else {
                if (pos + qint64(count * 4) > bin.size())
                    return false;
                std::memcpy(t.values.data(), bin.constData() + pos, count * 4);
                pos += qint64(count * 4);
            }
            const std::string name = w.value(QLatin1String("name")).toString().toStdString();
            order.push_back(name);
            out[name] = std::move(t);
        }
    }
    // A binary that is too short was refused in the loop; this finds one that is too long, a sign
    // that the two files do not belong together.
    if (pos != bin.size()) {
        std::cerr << "weights file size does not match the manifest (" << pos << " of " << bin.size() << ")\n";
        return false;
    }
    return true;
}

// Pointers into the network's own layers, valid only as long as the network lives. After main()
// has reversed both lists, convs[i] and affines[i] belong to the same block.
struct Layers {
    std::vector<dlib::tensor*> convs;
    std::vector<dlib::affine_*> affines;
    dlib::tensor* fc = nullptr;
};

// Visitors are passed by value: the collector only points at its results.
struct LayerCollector {
    Layers* found;

    template <long a, long b, long c, int d, int e, int f, int g>
    void operator()(dlib::con_<a, b, c, d, e, f, g>& l) { found->convs.push_back(&l.get_layer_params()); }
    void operator()(dlib::affine_& l) { found->affines.push_back(&l); }
    template <unsigned long n, dlib::fc_bias_mode m>
    void operator()(dlib::fc_<n, m>& l) { found->fc = &l.get_layer_params(); }
    // Takes each layer type that has no better match above, so the visitor compiles for the whole
    // network and passes over such layers.
    template <typename T>
    void operator()(T&) {}
};

// Fills the layer by writing a serialised affine layer to memory and reading it back, which sets
// its parameters, views and mode together. The parameters are k scales followed by k offsets: for
// 32 channels, indices 0 to 31 and 32 to 63.
void setAffine(dlib::affine_& layer, const Tensor& gamma, const Tensor& beta)
{
    const long k = long(gamma.values.size());
    dlib::resizable_tensor params(2 * k);
    float* p = params.host();
    for (long i = 0; i < k; ++i) {
        p[i] = gamma.values[size_t(i)];
        p[k + i] = beta.values[size_t(i)];
    }
    std::stringstream s;
    // The items must come in exactly the order and types in which dlib reads an affine layer;
    // another order would throw or fill the wrong members.
    dlib::serialize(std::string("affine_2"), s);
    dlib::serialize(params, s);
    dlib::serialize(dlib::alias_tensor(1, k), s);
    dlib::serialize(dlib::alias_tensor(1, k), s);
    dlib::serialize(int(dlib::CONV_MODE), s);
    dlib::serialize(false, s);
    using dlib::deserialize;
    deserialize(layer, s); // found by argument lookup
}

} // namespace

int main(int argc, char** argv)
{
    // Wrong usage ends with 2, a failed conversion with 1.
    if (argc != 4) {
        std::cerr << "usage: face_model_convert <manifest.json> <weights.bin> <out.dat>\n";
        return 2;
    }
    std::map<std::string, Tensor> w;
    std::vector<std::string> order;
    if (!readManifest(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), w, order))
        return 1;

    // The convolution blocks in input order, as the manifest lists them.
    std::vector<std::string> convNames;
    // "block1/conv/filters" yields "block1/": the slash stays, so the names of the block's other
    // tensors are made by appending to it.
    for (const std::string& n : order) {
        const std::string suffix = "conv/filters";
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            convNames.push_back(n.substr(0, n.size() - suffix.size()));
    }

    FaceDescriptorNet net;
    // One pass over a blank chip gives every layer its parameter tensors.
    dlib::matrix<dlib::rgb_pixel> blank(150, 150);
    blank = dlib::rgb_pixel(128, 128, 128);
    net(blank);

    Layers layers;
    dlib::visit_computational_layers(net, LayerCollector{&layers});
    // Visiting runs from the output towards the input.
    std::reverse(layers.convs.begin(), layers.convs.end());
    // Both lists are turned round, or convolution i would be paired with another block's scale
    // layer.
    std::reverse(layers.affines.begin(), layers.affines.end());
    if (layers.convs.size() != convNames.size() || layers.affines.size() != convNames.size() || !layers.fc
        || !w.count("fc")) {
        std::cerr << "the manifest has " << convNames.size() << " convolutions, the network "
                  << layers.convs.size() << "\n";
        return 1;
    }
    for (size_t i = 0; i < convNames.size(); ++i) {
        const std::string& base = convNames[i];
        const Tensor& filters = w[base + "conv/filters"];
        // A missing name makes operator[] insert an empty tensor, which the size checks below
        // refuse.
        const Tensor& bias = w[base + "conv/bias"];
        const std::string scaleBase = base + "scale/";
        if (!w.count(scaleBase + "weights") || !w.count(scaleBase + "biases") || filters.shape.size() != 4) {
            std::cerr << "incomplete block " << base << "\n";
            return 1;
        }
        const int h = filters.shape[0], wd = filters.shape[1], in = filters.shape[2], out = filters.shape[3];
        dlib::tensor& p = *layers.convs[i];
        // A 3x3 filter with 3 inputs and 32 outputs needs 864 weights and 32 biases, 896 values in
        // all.
        const size_t need = size_t(h) * size_t(wd) * size_t(in) * size_t(out) + size_t(out);
        if (p.size() != need || bias.values.size() != size_t(out)) {
            std::cerr << "shape mismatch at " << base << "\n";
            return 1;
        }
        // For that 3x3, 3 to 32 layer, output 1, input 2, row 0, column 1 moves from source index
        // ((0*3+1)*3+2)*32+1 = 161 to target index ((1*3+2)*3+0)*3+1 = 46.
        float* d = p.host();
        // [h][w][in][out] -> [out][in][h][w], then the biases.
        for (int o = 0; o < out; ++o)
            for (int c = 0; c < in; ++c)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < wd; ++x)
                        d[((size_t(o) * in + c) * h + y) * wd + x]
                            = filters.values[((size_t(y) * wd + x) * in + c) * out + o];
        for (int o = 0; o < out; ++o)
            d[size_t(h) * wd * in * out + o] = bias.values[size_t(o)];
        setAffine(*layers.affines[i], w[scaleBase + "weights"], w[scaleBase + "biases"]);
    }
    const Tensor& fc = w["fc"];
    // A [256, 128] matrix has 32768 values. A layer with bias terms would hold 128 more and be
    // refused here, so the plain copy below fills the layer completely.
    if (layers.fc->size() != fc.values.size()) {
        std::cerr << "fully connected layer size mismatch\n";
        return 1;
    }
    std::memcpy(layers.fc->host(), fc.values.data(), fc.values.size() * sizeof(float));

    try {
        dlib::serialize(argv[3]) << net;
    } catch (const std::exception& e) {
        std::cerr << "cannot write " << argv[3] << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "wrote " << argv[3] << "\n";
    return 0;
}
