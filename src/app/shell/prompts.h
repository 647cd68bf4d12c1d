#pragma once
// The rating and feedback prompts. Each is presented asynchronously on the main thread over
// `parent`. Asking for a rating goes through the platform's rating hook; writing a review opens
// the store's review page, which exists only when one is configured.
class QWidget;
class QString;

namespace pm {

void rateAppa(QWidget* parent);
void contactPopp(QWidget* parent);
void ratedsAlert(QWidget* parent);
void leaveReviewAlert(QWidget* parent);

// The store's write-a-review page (the "storeReviewUrl" setting); empty when there is none.
QString storeReviewUrl();

}  // namespace pm
