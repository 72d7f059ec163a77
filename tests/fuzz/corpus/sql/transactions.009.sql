start transaction;
rename table P to Q