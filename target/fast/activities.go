package main

func (a *app) searchActivities(rq *request) (answer, error) {
	q := rq.query()
	if date := last(q, "date"); date != "" {
		if _, err := parseDate(date, "date"); err != nil { // every day is bookable; the date only has to be one
			return answer{}, err
		}
	}
	var people int64
	if text := last(q, "number_of_people"); text != "" {
		var err error
		if people, err = count(text, "number_of_people"); err != nil {
			return answer{}, err
		}
	}
	return jsonAnswer(200, a.store.catalogue.Load().searchActivities(last(q, "location"), people)), nil
}

func (a *app) reserveActivity(rq *request) (answer, error) {
	request, err := jsonObject(rq.body)
	if err != nil {
		return answer{}, err
	}
	_, date, err := dateField(request["date"], "date")
	if err != nil {
		return answer{}, err
	}
	activityID, err := identifier(request["activity_id"], "activity_id")
	if err != nil {
		return answer{}, err
	}
	userID, err := identifier(request["user_id"], "user_id")
	if err != nil {
		return answer{}, err
	}
	people, err := party(request["number_of_people"])
	if err != nil {
		return answer{}, err
	}
	ok, err := a.store.reserveActivity(activityID, userID, date, people)
	return result(ok), err
}

func (a *app) cancelActivity(rq *request) (answer, error) {
	ok, err := a.store.cancelActivity(rq.vars[0])
	return result(ok), err
}

func (a *app) userActivities(rq *request) (answer, error) {
	return listAnswer(a.store.activityList(rq.vars[0])), nil
}

func (a *app) activityPhoto(rq *request) (answer, error) {
	return a.photo(a.store.hasActivity(rq.vars[0]), rq.vars[1]), nil
}
