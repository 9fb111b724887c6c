// A style plugin that does nothing but exist: whether a configurator process
// maps it shows whether the toolkit loaded code from where its caller said.
#include <QCommonStyle>
#include <QStylePlugin>

class MarkerStylePlugin : public QStylePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "marker_style_plugin.json")

 public:
  QStyle* create(const QString& key) override {
    return key.compare(QStringLiteral("marker"), Qt::CaseInsensitive) == 0 ? new QCommonStyle : nullptr;
  }
};

#include "marker_style_plugin.moc"
