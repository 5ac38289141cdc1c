#include "frontend/SimulatedModels.h"

#include "sim/ModelIdentities.h"

QString simulatedModelsMissingText() {
    return QStringLiteral("--simulate needs a list of models");
}

std::optional<QStringList> parseSimulatedModels(const QString& value, QString& error) {
    const QStringList models = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (models.isEmpty()) {
        error = simulatedModelsMissingText();
        return std::nullopt;
    }
    for (const QString& model : models) {
        if (!sim::modelIdentity(model, QStringLiteral("0"))) {
            error = QStringLiteral("unknown model \"%1\" for --simulate; known: %2")
                        .arg(model, sim::simulatedModelNames().join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    return models;
}
