-- The POS's two tables on PostgreSQL, as the tests and the benchmark make them.
CREATE TABLE Entities (Id SERIAL PRIMARY KEY, Name TEXT, CustomData TEXT);
CREATE TABLE Tasks (Id SERIAL PRIMARY KEY, Name TEXT, CustomData TEXT, State TEXT, StateLog TEXT, StartDate TIMESTAMP);
