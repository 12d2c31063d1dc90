/*
 * Walks a widget tree depth first and replaces the text and font size of each label that
 * qualifies, both derived from the label configuration.
 */
#include "data/ui/LabelCaptions.h"

#include <QLabel>

#include <typeinfo>

#include "data/LabelConfig.h"

namespace
{

bool isCaptionLabel(const QWidget *widget)
{
    return typeid(*widget) == typeid(QLabel) && !widget->isHidden() &&
           !IsFixedLabelName(widget->objectName());
}

void applyToLabel(QLabel *label, const MemTable &config)
{
    // The current text is the lookup key, so a second run looks up the caption that the first run
    // wrote.
    const QString caption = LabelCaptionFor(config, label->text());
    label->setText(caption);
    QFont font = label->font();
    font.setPointSize(LabelFontSizeFor(caption));
    label->setFont(font);
}

} // namespace

void ApplyLabelCaptions(QWidget *container, const MemTable &config)
{
    if (!container)
        return;
    const auto children = container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (isCaptionLabel(child))
            applyToLabel(static_cast<QLabel *>(child), config);
        ApplyLabelCaptions(child, config);
    }
}
