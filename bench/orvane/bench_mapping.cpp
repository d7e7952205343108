// How long mapping a service answer takes compared with merely reading its XML.
//
// For each answer the same bytes go through three passes, interleaved round after round so that
// the machine's noise hits all of them alike:
//   bare     QXmlStreamReader reading every token (the floor any mapping stands on)
//   plain    XXML2Object::parse: the answer as a plain record
//   records  plain + the Nodes entries as XNodeVo (authors, avatars, likes, comments, parents)
// The figures are the median round of each pass; the ratios against bare are the result. Each timed
// pass ends by settling the heap, so the allocator work that its frees defer is charged to it and
// not to whichever pass runs next.
//
//     bench_mapping [rounds]

#include "orvane/Orvane.h"
#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/dms/core/vo/XNodeVo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray user(int id, const char *tag)
{
    const QByteArray n = QByteArray::number(id);
    return "<" + QByteArray(tag) + "><id>" + n + "</id><username>membre" + n + "</username><nicename>Membre " + n
           + "</nicename><facebookId></facebookId><usermetas><id>" + QByteArray::number(id * 10)
           + "</id><meta_name>AVATAR</meta_name><meta_value></meta_value><meta_file>avatar_" + n
           + ".jpg</meta_file><meta_file_size>20480</meta_file_size></usermetas><usermetas><id>"
           + QByteArray::number(id * 10 + 1) + "</id><meta_name>SEXE</meta_name><meta_value>F</meta_value></usermetas></"
           + QByteArray(tag) + ">";
}

QByteArray nodeBody(int id, int contextId, const char *alias, const QByteArray &extra)
{
    const QByteArray n = QByteArray::number(id);
    return "<id>" + n + "</id><title>Recette fraise-menthe n°" + n
           + "</title><content>Base 50/50 à 6 mg, 12 % d'arôme fraise, 3 % de menthe glaciale ; laisser reposer "
             "une semaine à l'abri de la lumière.</content><context_id>"
           + QByteArray::number(contextId) + "</context_id><category>fruité</category><thumb>node_" + n
           + ".jpg</thumb><user_id>" + QByteArray::number(id % 97) + "</user_id><parent_id>-1</parent_id><receiver_id>-1</receiver_id>"
             "<created>2024-03-0" + QByteArray::number(id % 9 + 1) + " 18:42:07</created><context><id>"
           + QByteArray::number(contextId) + "</id><alias>" + alias + "</alias><title>" + alias + "</title></context>"
           + user(id % 97, "user") + extra;
}

QByteArray feedNode(int id)
{
    QByteArray extra;
    for (int l = 0; l < 5; ++l)
        extra += "<likes><user_id>" + QByteArray::number(l + 1) + "</user_id><node_id>" + QByteArray::number(id) + "</node_id></likes>";
    for (int c = 0; c < 3; ++c)
        extra += "<comments>" + nodeBody(id * 100 + c, 9, "_COMMENTS", QByteArray()) + "</comments>";
    extra += "<parent>" + nodeBody(id + 100000, 7, "RECEIPTS", QByteArray()) + "</parent>";
    extra += "<postmeta><id>" + QByteArray::number(id) + "</id><node_id>" + QByteArray::number(id)
             + "</node_id><meta_name>PG</meta_name><meta_value>50</meta_value></postmeta>";
    return "<Nodes>" + nodeBody(id, 7, "RECEIPTS", extra) + "</Nodes>";
}

QByteArray answerOf(qsizetype minBytes, int minNodes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><status>0</status>";
    int id = 1;
    while (id <= minNodes || xml.size() < minBytes)
        xml += feedNode(id++);
    xml += "</result>";
    return xml;
}

qint64 sink = 0; // keeps every pass's work observable

void bare(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            sink += reader.name().size() + reader.attributes().size();
            break;
        case QXmlStreamReader::Characters:
            sink += reader.text().size();
            break;
        default:
            break;
        }
    }
}

void plain(const QByteArray &xml)
{
    const QVariant answer = XXML2Object::parse(xml);
    sink += answer.toMap().size();
}

void records(const QByteArray &xml)
{
    const QVariant answer = XXML2Object::parse(xml);
    const QList<XNodeVoPtr> nodes = XArrayUtils::objectArrayToArray<XNodeVo>(answer, QStringLiteral("Nodes"));
    sink += nodes.size();
}

// A request too large for the allocator's small-chunk caches makes glibc merge the chunks freed so
// far, work it otherwise leaves to a later allocation.
void settleHeap()
{
    std::free(std::malloc(4096));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(const char *label, const QByteArray &xml, int rounds)
{
    using Pass = void (*)(const QByteArray &);
    const Pass passes[] = {bare, plain, records};
    std::vector<double> ms[3];
    for (Pass p : passes) // warm-up
        p(xml);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            passes[i](xml);
            settleHeap();
            ms[i].push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double b = median(ms[0]);
    const double p = median(ms[1]);
    const double rec = median(ms[2]);
    std::printf("%-28s %9.2f KB  bare %8.3f ms  plain %8.3f ms (%.2fx)  records %8.3f ms (%.2fx)\n", label,
                xml.size() / 1024.0, b, p, p / b, rec, rec / b);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Orvane::init(nullptr);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    const QByteArray feed = answerOf(0, 20);
    const QByteArray large = answerOf(5 * 1024 * 1024, 0);
    std::printf("mapping a service answer, median of %d rounds; ratios against the bare reader pass (goal: records <= 2x)\n", rounds);
    run("feed page (20 nodes)", feed, rounds * 20);
    run("5 MB answer", large, rounds);
    // Linear time: twice the bytes should take about twice as long.
    const QByteArray larger = answerOf(10 * 1024 * 1024, 0);
    run("10 MB answer", larger, std::max(3, rounds / 2));
    std::fprintf(stderr, "(%lld)\n", static_cast<long long>(sink % 10));
    return 0;
}
